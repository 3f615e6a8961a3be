// libcrypto, loaded on first use, for the same reason as libcurl (kvcurlload.cpp): bound at
// every start it cost about 4 ms, for digests and ciphers few runs need. The functions below
// stand in for the ones we call, with OpenSSL's names and signatures; without libcrypto they
// fail as OpenSSL's own do on bad input (0 or nullptr).
#include <openssl/evp.h>

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

// ORDER CRYPTOFN: every function we call, with what it returns when the library is missing.
#define KV_CRYPTO_FUNCTIONS(FN) \
  FN(EVP_md5, nullptr) \
  FN(EVP_sha1, nullptr) \
  FN(EVP_sha256, nullptr) \
  FN(EVP_aes_256_cbc, nullptr) \
  FN(EVP_aes_256_cfb8, nullptr) \
  FN(EVP_Digest, 0) \
  FN(EVP_MD_CTX_new, nullptr) \
  FN(EVP_MD_CTX_free, ) \
  FN(EVP_DigestInit_ex, 0) \
  FN(EVP_DigestUpdate, 0) \
  FN(EVP_DigestFinal_ex, 0) \
  FN(EVP_CIPHER_CTX_new, nullptr) \
  FN(EVP_CIPHER_CTX_free, ) \
  FN(EVP_CIPHER_CTX_set_padding, 0) \
  FN(EVP_CipherInit_ex, 0) \
  FN(EVP_CipherUpdate, 0) \
  FN(EVP_CipherFinal_ex, 0) \
  FN(EVP_PKEY_new_raw_public_key, nullptr) \
  FN(EVP_PKEY_free, ) \
  FN(EVP_DigestVerifyInit, 0) \
  FN(EVP_DigestVerify, 0)

namespace {

struct TCryptoApi {
#define KV_CRYPTO_FIELD(name, failed) decltype(&::name) name = nullptr;
  KV_CRYPTO_FUNCTIONS(KV_CRYPTO_FIELD)
#undef KV_CRYPTO_FIELD
  bool Loaded = false;
};

// All of libcrypto or none of it.
const TCryptoApi& Api() {
  // Default-constructed, with null pointers and Loaded false, and left that way if the library or
  // any one symbol is missing. Through std::call_once, concurrent first callers wait for a single
  // load attempt, and a failed attempt is never retried.
  static TCryptoApi api;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    // The handle is never closed, because the bound pointers must stay valid for the rest of the
    // run.
    if (!lib) return;
    // Bound into a local copy and published only when complete, so callers never see a half-filled
    // table.
    TCryptoApi a;
    a.Loaded = true;
// Expands once per listed function: the cast gives the symbol its declared type, and the AND makes
// one missing symbol leave Loaded false.
#define KV_CRYPTO_BIND(name, failed) \
  a.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  a.Loaded = a.Loaded && a.name;
    KV_CRYPTO_FUNCTIONS(KV_CRYPTO_BIND)
#undef KV_CRYPTO_BIND
    if (a.Loaded) api = a;
  });
  // Once call_once has returned, the object no longer changes, so callers can read it without
  // locking.
  return api;
}

} // namespace

// Forward_name(&name, args...) calls the library's function, or returns the failure value.
#define KV_CRYPTO_FORWARD(name, failed)                                      \
  template <typename R, typename... A>                                       \
  static R Forward_##name(R (*)(A...), std::type_identity_t<A>... args) {    \
    if (!Api().Loaded) return R(failed);                                     \
    return Api().name(args...);                                              \
  }
// R and A are deduced from the pointer passed as the first argument, and type_identity_t keeps the
// arguments out of deduction so they convert to the declared parameter types. With an empty
// failure value, R(failed) becomes void() for the free functions.
KV_CRYPTO_FUNCTIONS(KV_CRYPTO_FORWARD)
#undef KV_CRYPTO_FORWARD

extern "C" {

// The address passed in only fixes the types for the template and is never called. These extern
// "C" definitions carry OpenSSL's names, so calls made through the header resolve here.
const EVP_MD* EVP_md5(void) { return Forward_EVP_md5(&::EVP_md5); }
const EVP_MD* EVP_sha1(void) { return Forward_EVP_sha1(&::EVP_sha1); }
const EVP_MD* EVP_sha256(void) { return Forward_EVP_sha256(&::EVP_sha256); }
const EVP_CIPHER* EVP_aes_256_cbc(void) { return Forward_EVP_aes_256_cbc(&::EVP_aes_256_cbc); }
const EVP_CIPHER* EVP_aes_256_cfb8(void) { return Forward_EVP_aes_256_cfb8(&::EVP_aes_256_cfb8); }
// When the library is missing this answers 0, so md and size are left unwritten.
int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type, ENGINE* impl) {
  return Forward_EVP_Digest(&::EVP_Digest, data, count, md, size, type, impl);
}
EVP_MD_CTX* EVP_MD_CTX_new(void) { return Forward_EVP_MD_CTX_new(&::EVP_MD_CTX_new); }
// Without libcrypto, freeing does nothing; any context passed in can only be the nullptr that
// EVP_MD_CTX_new returned.
void EVP_MD_CTX_free(EVP_MD_CTX* ctx) { Forward_EVP_MD_CTX_free(&::EVP_MD_CTX_free, ctx); }
int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
  return Forward_EVP_DigestInit_ex(&::EVP_DigestInit_ex, ctx, type, impl);
}
int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt) { return Forward_EVP_DigestUpdate(&::EVP_DigestUpdate, ctx, d, cnt); }
int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s) {
  return Forward_EVP_DigestFinal_ex(&::EVP_DigestFinal_ex, ctx, md, s);
}
EVP_CIPHER_CTX* EVP_CIPHER_CTX_new(void) { return Forward_EVP_CIPHER_CTX_new(&::EVP_CIPHER_CTX_new); }
void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* c) { Forward_EVP_CIPHER_CTX_free(&::EVP_CIPHER_CTX_free, c); }
int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX* c, int pad) {
  return Forward_EVP_CIPHER_CTX_set_padding(&::EVP_CIPHER_CTX_set_padding, c, pad);
}
int EVP_CipherInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                      const unsigned char* iv, int enc) {
  return Forward_EVP_CipherInit_ex(&::EVP_CipherInit_ex, ctx, cipher, impl, key, iv, enc);
}
int EVP_CipherUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl) {
  return Forward_EVP_CipherUpdate(&::EVP_CipherUpdate, ctx, out, outl, in, inl);
}
int EVP_CipherFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* outm, int* outl) {
  return Forward_EVP_CipherFinal_ex(&::EVP_CipherFinal_ex, ctx, outm, outl);
}

// Answers nullptr without the library, so callers must check the key before passing it to
// EVP_DigestVerifyInit.
EVP_PKEY* EVP_PKEY_new_raw_public_key(int type, ENGINE* e, const unsigned char* pub, size_t len) {
  return Forward_EVP_PKEY_new_raw_public_key(&::EVP_PKEY_new_raw_public_key, type, e, pub, len);
}
void EVP_PKEY_free(EVP_PKEY* pkey) { Forward_EVP_PKEY_free(&::EVP_PKEY_free, pkey); }
// Argument order and types are passed through unchanged; only the unloaded case is handled here.
int EVP_DigestVerifyInit(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey) {
  return Forward_EVP_DigestVerifyInit(&::EVP_DigestVerifyInit, ctx, pctx, type, e, pkey);
}
int EVP_DigestVerify(EVP_MD_CTX* ctx, const unsigned char* sigret, size_t siglen, const unsigned char* tbs, size_t tbslen) {
  return Forward_EVP_DigestVerify(&::EVP_DigestVerify, ctx, sigret, siglen, tbs, tbslen);
}

} // extern "C"
