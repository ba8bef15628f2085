#pragma once

// The WebView2 SDK's declarations, with the Windows headers they build on. Every
// source of the shell includes WebView2 through here.

// windows.h first: the others build on its definitions.
#include <windows.h>

#include <objbase.h>

#include <WebView2.h>
