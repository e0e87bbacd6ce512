#pragma once
// The names of the events the host sends the client, in one place for every
// sender. The client's copy (client/native/bridge-names.json) is written
// from this list by korvaz_bridge_names, and the build checks it is current.
#include <array>

namespace korvaz::bridge::events {

inline constexpr const char* kFilesDropped = "korvaz:files-dropped";
inline constexpr const char* kNotificationClicked = "korvaz:notification-clicked";

inline constexpr const char* kUpdateCheckStarted = "vornik:updater:check-started";
inline constexpr const char* kUpdateNone = "vornik:updater:no-update";
inline constexpr const char* kUpdateAvailable = "vornik:updater:update-available";
inline constexpr const char* kUpdateError = "vornik:updater:error";
inline constexpr const char* kUpdateDownloadStarted = "vornik:updater:download-started";
inline constexpr const char* kUpdateDownloadProgress = "vornik:updater:download-progress";
inline constexpr const char* kUpdateDownloadComplete = "vornik:updater:download-complete";
inline constexpr const char* kUpdateVerifying = "vornik:updater:verifying";
inline constexpr const char* kUpdateInstalling = "vornik:updater:installing";
inline constexpr const char* kUpdateReady = "vornik:updater:update-ready";

inline constexpr std::array kAll = {
    kFilesDropped,           kNotificationClicked, kUpdateCheckStarted,    kUpdateNone,
    kUpdateAvailable,        kUpdateError,         kUpdateDownloadStarted, kUpdateDownloadProgress,
    kUpdateDownloadComplete, kUpdateVerifying,     kUpdateInstalling,      kUpdateReady,
};

}  // namespace korvaz::bridge::events
