// libcurl, loaded on first use. Linked normally, libcurl and the thirty libraries behind it
// (TLS, Kerberos, LDAP, SSH ...) are loaded and bound at every start of every program of ours,
// which cost zvmrun about 17 ms of its start-up although few macros ever send a request. The
// functions below stand in for the ones we call, with libcurl's own names and signatures, and
// forward to the library once it is opened. Without libcurl every call fails cleanly.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct TCurlApi {
  CURLcode (*GlobalInit)(long) = nullptr;
  CURL* (*EasyInit)() = nullptr;
  CURLcode (*EasySetopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*EasyPerform)(CURL*) = nullptr;
  void (*EasyCleanup)(CURL*) = nullptr;
  CURLcode (*EasyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*EasyStrerror)(CURLcode) = nullptr;
  curl_slist* (*SlistAppend)(curl_slist*, const char*) = nullptr;
  void (*SlistFreeAll)(curl_slist*) = nullptr;
  curl_mime* (*MimeInit)(CURL*) = nullptr;
  void (*MimeFree)(curl_mime*) = nullptr;
  curl_mimepart* (*MimeAddpart)(curl_mime*) = nullptr;
  CURLcode (*MimeData)(curl_mimepart*, const char*, size_t) = nullptr;
  CURLcode (*MimeEncoder)(curl_mimepart*, const char*) = nullptr;
  CURLcode (*MimeFiledata)(curl_mimepart*, const char*) = nullptr;
  CURLcode (*MimeFilename)(curl_mimepart*, const char*) = nullptr;
  CURLcode (*MimeType)(curl_mimepart*, const char*) = nullptr;
  bool Loaded = false;
};

template <typename F>
void Bind(void* lib, F& fn, const char* name) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
}

// All of libcurl or none of it.
const TCurlApi& Api() {
  static TCurlApi api;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    TCurlApi a;
    Bind(lib, a.GlobalInit, "curl_global_init");
    Bind(lib, a.EasyInit, "curl_easy_init");
    Bind(lib, a.EasySetopt, "curl_easy_setopt");
    Bind(lib, a.EasyPerform, "curl_easy_perform");
    Bind(lib, a.EasyCleanup, "curl_easy_cleanup");
    Bind(lib, a.EasyGetinfo, "curl_easy_getinfo");
    Bind(lib, a.EasyStrerror, "curl_easy_strerror");
    Bind(lib, a.SlistAppend, "curl_slist_append");
    Bind(lib, a.SlistFreeAll, "curl_slist_free_all");
    Bind(lib, a.MimeInit, "curl_mime_init");
    Bind(lib, a.MimeFree, "curl_mime_free");
    Bind(lib, a.MimeAddpart, "curl_mime_addpart");
    Bind(lib, a.MimeData, "curl_mime_data");
    Bind(lib, a.MimeEncoder, "curl_mime_encoder");
    Bind(lib, a.MimeFiledata, "curl_mime_filedata");
    Bind(lib, a.MimeFilename, "curl_mime_filename");
    Bind(lib, a.MimeType, "curl_mime_type");
    a.Loaded = a.GlobalInit && a.EasyInit && a.EasySetopt && a.EasyPerform && a.EasyCleanup && a.EasyGetinfo &&
               a.EasyStrerror && a.SlistAppend && a.SlistFreeAll && a.MimeInit && a.MimeFree && a.MimeAddpart &&
               a.MimeData && a.MimeEncoder && a.MimeFiledata && a.MimeFilename && a.MimeType;
    if (a.Loaded) api = a;
  });
  return api;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return Api().Loaded ? Api().GlobalInit(flags) : CURLE_FAILED_INIT; }
CURL* curl_easy_init() { return Api().Loaded ? Api().EasyInit() : nullptr; }
CURLcode curl_easy_perform(CURL* curl) { return Api().Loaded ? Api().EasyPerform(curl) : CURLE_FAILED_INIT; }

void curl_easy_cleanup(CURL* curl) {
  if (Api().Loaded) Api().EasyCleanup(curl);
}

// The one argument after the option is a long, an object or function pointer or a curl_off_t,
// as the option number's range says.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  if (!Api().Loaded) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) rc = Api().EasySetopt(curl, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT) rc = Api().EasySetopt(curl, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_OFF_T) rc = Api().EasySetopt(curl, option, va_arg(ap, void (*)()));
  else if (option < CURLOPTTYPE_BLOB) rc = Api().EasySetopt(curl, option, va_arg(ap, curl_off_t));
  else rc = Api().EasySetopt(curl, option, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

// Every kind of information is returned through one pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  if (!Api().Loaded) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  void* out = va_arg(ap, void*);
  va_end(ap);
  return Api().EasyGetinfo(curl, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
  return Api().Loaded ? Api().EasyStrerror(code) : "libcurl.so.4 could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* s) { return Api().Loaded ? Api().SlistAppend(list, s) : nullptr; }

void curl_slist_free_all(curl_slist* list) {
  if (Api().Loaded) Api().SlistFreeAll(list);
}

curl_mime* curl_mime_init(CURL* easy) { return Api().Loaded ? Api().MimeInit(easy) : nullptr; }

void curl_mime_free(curl_mime* mime) {
  if (Api().Loaded) Api().MimeFree(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) { return Api().Loaded ? Api().MimeAddpart(mime) : nullptr; }
CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
  return Api().Loaded ? Api().MimeData(part, data, size) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_encoder(curl_mimepart* part, const char* encoding) {
  return Api().Loaded ? Api().MimeEncoder(part, encoding) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_filedata(curl_mimepart* part, const char* name) {
  return Api().Loaded ? Api().MimeFiledata(part, name) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_filename(curl_mimepart* part, const char* name) {
  return Api().Loaded ? Api().MimeFilename(part, name) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_type(curl_mimepart* part, const char* type) {
  return Api().Loaded ? Api().MimeType(part, type) : CURLE_FAILED_INIT;
}

} // extern "C"
