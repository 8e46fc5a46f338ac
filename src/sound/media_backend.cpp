/*
 * Asks GStreamer's registry what this machine could play, without building a pipeline. One check
 * looks up a fixed list of elements by name. The other works out a file's kind from its first
 * bytes and looks for an installed element that accepts it; it relies on the initialisation done
 * in the first.
 */
#include "sound/media_backend.h"

#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>

#include <algorithm>

namespace media_backend {

// The player is built from the first five (without gstreamer1.0-plugins-base the constructor
// dereferences the ones it could not make); the others open, decode and play a file.
bool canMakePlayer() {
    static constexpr const char* kElements[] = {
        "input-selector", "queue",        "fakesink",      "videoconvert",
        "decodebin",      "uridecodebin", "typefind",      "audioconvert",
        "audioresample",  "volume",       "autoaudiosink",
    };
    if (!gst_init_check(nullptr, nullptr, nullptr)) {
        return false;
    }
    for (const char* name : kElements) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (factory == nullptr) {
            return false;
        }
        // The lookup hands over a reference, released at once because only the element's existence
        // matters.
        gst_object_unref(factory);
    }
    return true;
}

bool takes(const QByteArray& head) {
    if (head.isEmpty()) {
        return false;
    }
    GstCaps* kind = gst_type_find_helper_for_data(
        nullptr, reinterpret_cast<const guint8*>(head.constData()),
        static_cast<gsize>(std::min(head.size(), kHeadBytes)), nullptr);
    if (kind == nullptr) {
        return false;
    }
    GList* openers = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODABLE,
                                                           GST_RANK_MARGINAL);
    // With FALSE, an element whose sink pad accepts only part of the kind's caps still counts.
    GList* takers = gst_element_factory_list_filter(openers, kind, GST_PAD_SINK, FALSE);
    const bool taken = takers != nullptr;
    gst_plugin_feature_list_free(takers);
    gst_plugin_feature_list_free(openers);
    gst_caps_unref(kind);
    return taken;
}

}  // namespace media_backend
