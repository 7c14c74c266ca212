// libcurl, loaded when the host first speaks FTP rather than when the host
// program starts. libcurl and the libraries it brings (TLS, Kerberos, LDAP,
// SSH, ...) take longer to load than a small shop's whole export, and most
// runs of the host never reach the FTP services.
#pragma once

#include <curl/curl.h>

namespace veldra::hostlib::ftp {

// The functions of libcurl that the FTP session calls.
struct CurlFunctions {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// libcurl, loaded and initialised on the first call (once per process);
// null when it cannot be loaded, which is then said on standard error.
const CurlFunctions* Curl();

}  // namespace veldra::hostlib::ftp
