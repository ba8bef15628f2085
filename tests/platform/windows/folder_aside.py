"""A folder of the Wine user's put aside for one test and put back after it, so that
the test starts without it and what the test made there goes."""
import os
import shutil


def put_aside(test, folder):
    aside = folder + ".aside"
    if os.path.exists(folder):
        os.rename(folder, aside)
    test.addCleanup(_put_back, folder, aside)


def _put_back(folder, aside):
    shutil.rmtree(folder, ignore_errors=True)
    if os.path.exists(aside):
        os.rename(aside, folder)
