#pragma once

// glib's headers use "signals" as a name; Qt defines it as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gsf/gsf.h>
#pragma pop_macro("signals")

#include <memory>

// Ownership of libgsf's objects.
namespace gsf {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// gsf_init once per process.
void initialise();

// The child of `container` named `name` ignoring ASCII case, as writers differ in how they spell
// names; null when there is none.
GObjectPtr<GsfInput> childByName(GsfInfile* container, const char* name);

}  // namespace gsf
