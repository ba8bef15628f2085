// WebView2.h includes "EventToken.h" by the Windows SDK's spelling; MinGW-w64 ships the
// same declaration (EventRegistrationToken) as eventtoken.h.
#pragma once
#include <eventtoken.h>
