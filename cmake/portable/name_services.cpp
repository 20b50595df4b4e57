// The static executable's C library cannot safely load the name-service modules of the system it
// runs on: a module built against another C library crashes the process, and one named in
// /etc/nsswitch.conf is loaded as soon as a lookup reaches it (compat, systemd, mdns4_minimal,
// myhostname, resolve, sss, ...). So users, groups and host names are looked up through the
// sources built into the C library alone, whatever /etc/nsswitch.conf lists: /etc/passwd,
// /etc/group, /etc/hosts, then DNS as /etc/resolv.conf configures it.
#include <nss.h>

namespace {

__attribute__((constructor)) void useBuiltInNameServices() {
  __nss_configure_lookup("passwd", "files");
  __nss_configure_lookup("group", "files");
  __nss_configure_lookup("hosts", "files dns");
  __nss_configure_lookup("services", "files");
  __nss_configure_lookup("protocols", "files");
}

}  // namespace
