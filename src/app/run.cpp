#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/router.h"
#include "platform/shell/app.h"
#include "platform/shell/painting.h"
#include "products/environment.h"
#include "products/source_selection.h"

namespace app {

namespace {

constexpr std::size_t MANIFEST_THREAD_STACK_SIZE = 8388608;
// Thread names are limited to 15 bytes.
constexpr const char* MANIFEST_THREAD_NAME = "manifest";

// What the manifest thread leaves for run: the manifest, or nothing when building it failed.
struct ManifestSlot {
    std::optional<manifest::AppManifest> manifest;
};

void* manifest_thread_main(void* slot) {
    pthread_setname_np(pthread_self(), MANIFEST_THREAD_NAME);
    try {
        static_cast<ManifestSlot*>(slot)->manifest.emplace(manifest_thread_entry());
    } catch (...) {
        // The manifest stays empty; run reports the failed thread.
    }
    return nullptr;
}

std::string os_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

manifest::AppManifest build_manifest_on_its_thread() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int code = pthread_attr_setstacksize(&attributes, MANIFEST_THREAD_STACK_SIZE);
    ManifestSlot slot;
    pthread_t thread;
    if (code == 0) code = pthread_create(&thread, &attributes, manifest_thread_main, &slot);
    pthread_attr_destroy(&attributes);
    if (code != 0) {
        products::exit_start_up_failure("unable to create thread with 8MiB stack",
                                        os_error_text(code));
    }
    pthread_join(thread, nullptr);
    if (!slot.manifest) {
        std::fputs("the generated application context failed while it was being created\n", stderr);
        std::exit(101);
    }
    return std::move(*slot.manifest);
}

}  // namespace

manifest::AppManifest manifest_thread_entry() {
    return manifest::build_app_manifest();
}

void run() {
    // First, while this is the only thread: it may set a variable for WebKit.
    shell::prefer_cpu_painting_without_gpu();
    products::AppState state = products::build_app_state();

    shell::Builder builder;
    builder.manage(std::move(state));
    builder.plugin_opener();
    // A scan typed while the page still loads goes into its search field whole.
    builder.hold_early_keys();
    builder.invoke_handler(route_command);

    manifest::AppManifest manifest = build_manifest_on_its_thread();

    auto app = builder.build(std::move(manifest));
    if (!app)
        products::exit_start_up_failure("error while running application", app.error().message);
    std::exit(app->run());
}

}  // namespace app
