#pragma once
// The names of the events the host sends the client, in one place for every
// sender (the client keeps the same names in client/native/methods.ts).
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

}  // namespace korvaz::bridge::events
