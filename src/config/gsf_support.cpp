/*
 * Starts libgsf up and finds a container's child by name, handing it over as an owning pointer.
 */
#include "config/gsf_support.h"

#include <mutex>

namespace gsf {

void initialise() {
    static std::once_flag initialised;
    std::call_once(initialised, [] { gsf_init(); });
}

GObjectPtr<GsfInput> childByName(GsfInfile* container, const char* name) {
    const int count = gsf_infile_num_children(container);
    for (int i = 0; i < count; ++i) {
        const char* childName = gsf_infile_name_by_index(container, i);
        if (childName != nullptr && g_ascii_strcasecmp(childName, name) == 0) {
            // The call returns a new reference, which the smart pointer releases; the first match
            // wins.
            return GObjectPtr<GsfInput>(gsf_infile_child_by_index(container, i));
        }
    }
    return nullptr;
}

}  // namespace gsf
