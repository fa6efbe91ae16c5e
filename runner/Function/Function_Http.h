// The HTTP built-ins: http_get, http_get_file, http_post_string and
// http_request. Each sets the flag of HTTP use, returns the new request's id
// (a real, never negative) and delivers the reply later as Other event 62;
// each returns -1 and makes nothing when the URL does not begin with
// "http://" or "https://" (compared case-sensitively).
//
// http_get_file also returns -1 when the file name is refused in the save
// area; http_request returns -1 when its body names a buffer that does not
// exist. A string body is always sent as text (an empty string too); any
// other body is a buffer index: a buffer whose position is not 0 is sent (its
// bytes from the start, as many as the header map's "Content-Length" says or
// up to the first zero byte, never past its used size), and a buffer at
// position 0 receives the reply instead.
//
// Main thread only.
#pragma once

// Makes the file family's http rows run these built-ins: the rows are
// registered only there, in that family's order and with its flag.
void Http_InstallFileFunctions();
