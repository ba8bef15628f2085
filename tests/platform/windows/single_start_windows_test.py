"""One bridge at a time under Wine: single_start_probe.exe with the real named mutex
and show message, started as the member would start the bridge again."""

import os
import queue
import subprocess
import threading
import unittest

WINE_EXEC = os.environ["WINE_EXEC"]
PROBE = os.environ["SINGLE_START_PROBE"]
TIMEOUT = 60


def run_probe(*args):
    return subprocess.run([WINE_EXEC, PROBE, *args], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=TIMEOUT)


class RunningProbe:
    """A probe that became the running bridge; its lines arrive on a queue."""

    def __init__(self):
        self.process = subprocess.Popen([WINE_EXEC, PROBE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def next_line(self):
        return self.lines.get(timeout=TIMEOUT)

    def has_no_line(self):
        return self.lines.empty()

    def stop(self):
        self.process.stdin.close()
        status = self.process.wait(timeout=TIMEOUT)
        self.process.stdout.close()
        self.process.stderr.close()
        return status


class SingleStartTest(unittest.TestCase):
    def test_a_later_start_hands_over_to_the_running_bridge(self):
        first = RunningProbe()
        try:
            self.assertEqual(first.next_line(), "running")

            hidden = run_probe("--hidden")
            self.assertEqual((hidden.returncode, hidden.stdout, hidden.stderr), (0, "", ""))

            shown = run_probe()
            self.assertEqual((shown.returncode, shown.stdout, shown.stderr), (0, "", ""))
            # The later start returned only after the running one took the request.
            self.assertEqual(first.next_line(), "show requested")

            again = run_probe("--other", "argument")
            self.assertEqual(again.returncode, 0)
            self.assertEqual(first.next_line(), "show requested")
            self.assertTrue(first.has_no_line(), "the hidden start asked for the window")
        finally:
            self.assertEqual(first.stop(), 0)

        # The mutex went with the process: the next start is the running bridge.
        second = RunningProbe()
        try:
            self.assertEqual(second.next_line(), "running")
        finally:
            self.assertEqual(second.stop(), 0)


if __name__ == "__main__":
    unittest.main()
