// The GSSAPI entry points that libgit2's archive refers to (its HTTP "Negotiate"
// authentication), defined here so that the executable does not link the shared GSSAPI
// library: that one brings six more libraries (Kerberos, its crypto and support libraries,
// keyutils, resolv) into every process, about a millisecond of each start, although kelmo
// fetches and pushes through the git program and never asks libgit2 for HTTP. The first call
// loads the real library and every call goes through to it, so nothing is lost if libgit2
// ever does authenticate; when it cannot be loaded, each call fails as GSSAPI fails when no
// mechanism is available.
#include <dlfcn.h>

#include <gssapi/gssapi.h>

namespace {

struct Gss {
  decltype(&gss_init_sec_context) init_sec_context;
  decltype(&gss_delete_sec_context) delete_sec_context;
  decltype(&gss_display_status) display_status;
  decltype(&gss_indicate_mechs) indicate_mechs;
  decltype(&gss_import_name) import_name;
  decltype(&gss_release_name) release_name;
  decltype(&gss_release_buffer) release_buffer;
  decltype(&gss_release_oid_set) release_oid_set;
};

template <typename Fn> bool find(void* lib, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(::dlsym(lib, name));
  return out != nullptr;
}

// The library's functions; null when it or one of them is missing.
const Gss* gss() {
  static const Gss* const loaded = []() -> const Gss* {
    void* lib = ::dlopen("libgssapi_krb5.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
      return nullptr;
    static Gss table;
    const bool all = find(lib, "gss_init_sec_context", table.init_sec_context) &&
                     find(lib, "gss_delete_sec_context", table.delete_sec_context) &&
                     find(lib, "gss_display_status", table.display_status) &&
                     find(lib, "gss_indicate_mechs", table.indicate_mechs) &&
                     find(lib, "gss_import_name", table.import_name) &&
                     find(lib, "gss_release_name", table.release_name) &&
                     find(lib, "gss_release_buffer", table.release_buffer) &&
                     find(lib, "gss_release_oid_set", table.release_oid_set);
    return all ? &table : nullptr;
  }();
  return loaded;
}

OM_uint32 unavailable(OM_uint32* minor) {
  if (minor)
    *minor = 0;
  return GSS_S_UNAVAILABLE;
}

// The host-based service name type, 1.2.840.113554.1.2.1.4; the library compares name types
// by value, so this copy serves as well as its own.
gss_OID_desc host_based_service = {10,
                                   const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x04")};

} // namespace

extern "C" {

gss_OID GSS_C_NT_HOSTBASED_SERVICE = &host_based_service;

OM_uint32 gss_init_sec_context(OM_uint32* minor, gss_cred_id_t cred, gss_ctx_id_t* context,
                               gss_name_t target, gss_OID mech, OM_uint32 flags, OM_uint32 time,
                               gss_channel_bindings_t bindings, gss_buffer_t input,
                               gss_OID* actual_mech, gss_buffer_t output, OM_uint32* ret_flags,
                               OM_uint32* time_rec) {
  const Gss* g = gss();
  return g ? g->init_sec_context(minor, cred, context, target, mech, flags, time, bindings, input,
                                 actual_mech, output, ret_flags, time_rec)
           : unavailable(minor);
}

OM_uint32 gss_delete_sec_context(OM_uint32* minor, gss_ctx_id_t* context, gss_buffer_t output) {
  const Gss* g = gss();
  return g ? g->delete_sec_context(minor, context, output) : unavailable(minor);
}

OM_uint32 gss_display_status(OM_uint32* minor, OM_uint32 status, int type, gss_OID mech,
                             OM_uint32* message_context, gss_buffer_t text) {
  const Gss* g = gss();
  return g ? g->display_status(minor, status, type, mech, message_context, text)
           : unavailable(minor);
}

OM_uint32 gss_indicate_mechs(OM_uint32* minor, gss_OID_set* mechs) {
  const Gss* g = gss();
  return g ? g->indicate_mechs(minor, mechs) : unavailable(minor);
}

OM_uint32 gss_import_name(OM_uint32* minor, gss_buffer_t name, gss_OID type, gss_name_t* out) {
  const Gss* g = gss();
  return g ? g->import_name(minor, name, type, out) : unavailable(minor);
}

OM_uint32 gss_release_name(OM_uint32* minor, gss_name_t* name) {
  const Gss* g = gss();
  return g ? g->release_name(minor, name) : unavailable(minor);
}

OM_uint32 gss_release_buffer(OM_uint32* minor, gss_buffer_t buffer) {
  const Gss* g = gss();
  return g ? g->release_buffer(minor, buffer) : unavailable(minor);
}

OM_uint32 gss_release_oid_set(OM_uint32* minor, gss_OID_set* set) {
  const Gss* g = gss();
  return g ? g->release_oid_set(minor, set) : unavailable(minor);
}

} // extern "C"
