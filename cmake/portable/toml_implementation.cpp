// toml++'s implementation, compiled once into the static executable: Debian ships the library
// as a shared object only, and its header-only mode would compile it in every includer.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
