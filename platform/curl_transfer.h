#pragma once
// The libcurl wiring the program's HTTP clients share. Each client keeps its
// own policy (certificates, redirects, limits); only the plumbing is here.
#include <curl/curl.h>

// Header lines, body bytes and progress ticks of `curl` go to the three
// callbacks, each with `user`; progress ticks are switched on.
inline void RouteCurlTransfer(CURL* curl, curl_write_callback onHeader, curl_write_callback onBody,
                              curl_xferinfo_callback onProgress, void* user) {
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, user);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, user);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, user);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}
