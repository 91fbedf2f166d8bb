// Runs a GStreamer pipeline with a preset loaded on one of its elements, as
// a media player does through the GstPreset interface (gst-launch-1.0 has
// no way to load one).
//
//   vemo_gst_preset PIPELINE ELEMENT PRESET [PROPERTY=VALUE...]
//       builds PIPELINE (gst-launch-1.0 syntax) and plays it to its end;
//       when the first buffer reaches the element named ELEMENT, loads its
//       preset named PRESET, then sets the properties. "-" as PRESET lists
//       the element's presets, one a line, and plays nothing.
//
// GStreamer's LV2 bridge (1.22) finds a preset by name only after the names
// were listed, as a player does to show them; it loads a preset through an
// instance of the plugin at the stream's rate, so only once the caps are
// set (before, at rate 0, the plugin refuses); and on a running element it
// reports failure although the preset is applied. So the result is only
// shown, and the output tells.
#include <gst/gst.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Job {
    GstElement* element;
    const char* preset;
    char** properties;
    int count;
    bool failed;
};

bool Apply(Job* job) {
    const gboolean loaded = gst_preset_load_preset(GST_PRESET(job->element), job->preset);
    std::printf("preset \"%s\": GStreamer says %s\n", job->preset,
                loaded ? "loaded" : "not loaded");
    for (int i = 0; i < job->count; ++i) {
        const std::string arg = job->properties[i];
        const size_t eq = arg.find('=');
        if (eq == std::string::npos) return false;
        gst_util_set_object_arg(G_OBJECT(job->element), arg.substr(0, eq).c_str(),
                                arg.c_str() + eq + 1);
    }
    return true;
}

GstPadProbeReturn OnFirstBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
    Job* job = static_cast<Job*>(data);
    job->failed = !Apply(job);
    return GST_PAD_PROBE_REMOVE;
}

int Run(int argc, char** argv) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(argv[1], &error);
    if (pipeline == nullptr || error != nullptr) {
        std::fprintf(stderr, "pipeline: %s\n", error != nullptr ? error->message : "not built");
        return 1;
    }
    GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), argv[2]);
    if (element == nullptr || !GST_IS_PRESET(element)) {
        std::fprintf(stderr, "no element named %s with presets\n", argv[2]);
        return 1;
    }
    gchar** names = gst_preset_get_preset_names(GST_PRESET(element));
    int rc = 0;
    Job job = {element, argv[3], argv + 4, argc - 4, false};
    if (std::strcmp(argv[3], "-") == 0) {
        for (gchar** n = names; n != nullptr && *n != nullptr; ++n) std::printf("%s\n", *n);
    } else {
        GstPad* sink = gst_element_get_static_pad(element, "sink");
        gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, OnFirstBuffer, &job, nullptr);
        gst_object_unref(sink);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* msg = gst_bus_timed_pop_filtered(
            bus, GST_CLOCK_TIME_NONE,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (msg != nullptr && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
            GError* e = nullptr;
            gst_message_parse_error(msg, &e, nullptr);
            std::fprintf(stderr, "%s: %s\n", GST_OBJECT_NAME(msg->src), e->message);
            g_error_free(e);
            rc = 1;
        }
        if (msg != nullptr) gst_message_unref(msg);
        gst_object_unref(bus);
        if (job.failed) rc = 1;
    }
    g_strfreev(names);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(element);
    gst_object_unref(pipeline);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PIPELINE ELEMENT PRESET|- [PROPERTY=VALUE...]\n", argv[0]);
        return 2;
    }
    return Run(argc, argv);
}
