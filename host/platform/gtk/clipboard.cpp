// Clipboard readers on the GTK clipboard. GTK's clipboard lives on the main
// thread and answers asynchronously; the bridge task that asks waits for the
// answer only until its deadline.
#include <condition_variable>
#include <optional>

#include "platform/gtk/app.h"
#include "platform/gtk/handles.h"
#include "platform/gtk/shell_services.h"

namespace korvaz::platform::gtk {
namespace {

// The state shared by the waiting task and the main-thread callback. The shared_ptr keeps it alive
// for whichever side finishes last.
template <class T>
struct Pending {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Result<T>> value;

  void finish(Result<T> r) {
    {
      std::lock_guard lock(mu);
      // The first answer wins. A later finish leaves value untouched, so value never changes after
      // the waiter may have read it.
      if (!value) value = std::move(r);
    }
    cv.notify_all();
  }
};

// Starts a request on the main thread and waits for its answer until the
// deadline. A late answer lands in the shared state and is dropped.
template <class T>
Result<T> askMainThread(const shell::Context& ctx, std::function<void(std::shared_ptr<Pending<T>>)> start) {
  // The request's answer is delivered on the main thread, so waiting here would block until the
  // deadline.
  if (g_main_context_is_owner(g_main_context_default()))
    return fail("clipboard: cannot wait on the main thread");  // its answer would need this very thread
  auto pending = std::make_shared<Pending<T>>();
  // start receives its own copy of pending, so the GTK callback can still finish after this
  // function has returned on a time-out.
  dispatchMain([pending, start = std::move(start)] { start(pending); });
  std::unique_lock lock(pending->mu);
  // The predicate covers spurious wake-ups and also an answer that lands before the wait begins.
  // The deadline bounds the whole request, including any second request made by start.
  if (!pending->cv.wait_until(lock, ctx.deadline, [&] { return pending->value.has_value(); }))
    return fail("clipboard: timed out");
  // This is moved out under the lock. finish never overwrites a set value, so nothing else writes
  // it afterwards.
  return std::move(*pending->value);
}

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

void requestGnomeCopiedFiles(std::shared_ptr<Pending<std::vector<std::string>>> pending) {
  // The GTK callback takes one raw pointer, so the shared_ptr is boxed on the heap. The callback
  // takes the box back into a unique_ptr, which deletes it after the callback runs.
  auto* box = new std::shared_ptr<Pending<std::vector<std::string>>>(std::move(pending));
  gtk_clipboard_request_contents(
      clipboard(), gdk_atom_intern_static_string("x-special/gnome-copied-files"),
      [](GtkClipboard*, GtkSelectionData* data, gpointer user) {
        std::unique_ptr<std::shared_ptr<Pending<std::vector<std::string>>>> p(
            static_cast<std::shared_ptr<Pending<std::vector<std::string>>>*>(user));
        std::vector<std::string> uris;
        // When no data arrives or its length is 0 or negative, the request finishes with an empty
        // list rather than a failure.
        if (data && gtk_selection_data_get_length(data) > 0) {
          const guchar* raw = gtk_selection_data_get_data(data);
          uris = parseCopiedFiles(
              std::string(reinterpret_cast<const char*>(raw), std::size_t(gtk_selection_data_get_length(data))));
        }
        (*p)->finish(std::move(uris));
      },
      box);
}

}  // namespace

std::vector<std::string> parseCopiedFiles(const std::string& text) {
  std::vector<std::string> uris;
  std::size_t pos = 0;
  bool first = true;
  // When the text ends in '\n', pos reaches size, the last line is empty and skipped, and the loop
  // stops at npos.
  while (pos <= text.size()) {
    auto nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first line says whether the files were copied or cut.
    if (first && (line == "copy" || line == "cut")) {
      first = false;
    } else if (!line.empty()) {
      first = false;
      uris.push_back(line);
    }
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return uris;
}

shell::ClipboardImageReader clipboardImageReader() {
  return [](const shell::Context& ctx) -> Result<std::vector<std::uint8_t>> {
    using Bytes = std::vector<std::uint8_t>;
    return askMainThread<Bytes>(ctx, [](std::shared_ptr<Pending<Bytes>> pending) {
      auto* box = new std::shared_ptr<Pending<Bytes>>(std::move(pending));
      gtk_clipboard_request_image(
          clipboard(),
          [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer user) {
            std::unique_ptr<std::shared_ptr<Pending<Bytes>>> p(static_cast<std::shared_ptr<Pending<Bytes>>*>(user));
            // An empty clipboard finishes with no bytes, not a failure.
            if (!pixbuf) return (*p)->finish(Bytes{});
            gchar* buf = nullptr;
            gsize size = 0;
            GErrorHolder err;
            const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buf, &size, "png", err.out(), nullptr);
            // This takes ownership of buf whether or not the save succeeded.
            GCharPtr owned(buf);
            if (!saved) return (*p)->finish(fail(err.message("cannot encode the clipboard image")));
            auto* data = reinterpret_cast<std::uint8_t*>(owned.get());
            (*p)->finish(Bytes(data, data + size));
          },
          box);
    });
  };
}

shell::ClipboardURIReader clipboardURIReader() {
  return [](const shell::Context& ctx) -> Result<std::vector<std::string>> {
    using Uris = std::vector<std::string>;
    return askMainThread<Uris>(ctx, [](std::shared_ptr<Pending<Uris>> pending) {
      auto* box = new std::shared_ptr<Pending<Uris>>(std::move(pending));
      // text/uri-list first; file managers that offer only their own list
      // format answer the second request.
      gtk_clipboard_request_uris(
          clipboard(),
          [](GtkClipboard*, gchar** uris, gpointer user) {
            std::unique_ptr<std::shared_ptr<Pending<Uris>>> p(static_cast<std::shared_ptr<Pending<Uris>>*>(user));
            Uris list;
            for (gchar** u = uris; u && *u; ++u) list.emplace_back(*u);
            // An empty or null list falls through to the second request. The shared state moves
            // out of the box, which p then deletes, and requestGnomeCopiedFiles boxes it anew.
            if (!list.empty()) return (*p)->finish(std::move(list));
            requestGnomeCopiedFiles(std::move(*p));
          },
          box);
    });
  };
}

}  // namespace korvaz::platform::gtk
