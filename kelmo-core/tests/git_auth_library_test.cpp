// The GSSAPI entry points that the git library's HTTP authentication calls are served by the
// shared GSSAPI library, loaded at the first call rather than at process start.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include <gssapi/gssapi.h>

namespace {

bool mapped(std::string_view library) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(library) != std::string::npos)
      return true;
  return false;
}

} // namespace

TEST(GitAuthLibrary, LoadsOnTheFirstCallAndAnswersAsTheLibraryDoes) {
  EXPECT_FALSE(mapped("libgssapi_krb5"));
  EXPECT_FALSE(mapped("libkrb5"));

  // A host-based service name is what HTTP Negotiate asks for: it only imports when the name
  // type is the library's own value.
  OM_uint32 minor = 0;
  gss_name_t name = GSS_C_NO_NAME;
  char service[] = "HTTP@git.example.com";
  gss_buffer_desc text{std::strlen(service), service};
  ASSERT_EQ(gss_import_name(&minor, &text, GSS_C_NT_HOSTBASED_SERVICE, &name), GSS_S_COMPLETE);
  EXPECT_NE(name, GSS_C_NO_NAME);
  EXPECT_TRUE(mapped("libgssapi_krb5"));
  EXPECT_EQ(gss_release_name(&minor, &name), GSS_S_COMPLETE);
  EXPECT_EQ(name, GSS_C_NO_NAME);

  gss_OID_set mechs = GSS_C_NO_OID_SET;
  ASSERT_EQ(gss_indicate_mechs(&minor, &mechs), GSS_S_COMPLETE);
  EXPECT_GT(mechs->count, 0u);
  EXPECT_EQ(gss_release_oid_set(&minor, &mechs), GSS_S_COMPLETE);

  // A status text comes back from the library and is released through it.
  OM_uint32 context = 0;
  gss_buffer_desc status{0, nullptr};
  ASSERT_EQ(
      gss_display_status(&minor, GSS_S_BAD_NAME, GSS_C_GSS_CODE, GSS_C_NO_OID, &context, &status),
      GSS_S_COMPLETE);
  EXPECT_GT(status.length, 0u);
  EXPECT_EQ(gss_release_buffer(&minor, &status), GSS_S_COMPLETE);
}
