// Reference for the start-up benchmark: the smallest WebKitGTK window showing
// an empty page. Prints "first-paint" once the page has loaded and
// painted, then keeps running until killed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     // One frame after load: the first paint has reached the screen.
                     webkit_web_view_evaluate_javascript(
                         v, "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(1))))", -1,
                         nullptr, nullptr, nullptr,
                         +[](GObject*, GAsyncResult*, gpointer) {
                           std::printf("first-paint\n");
                           std::fflush(stdout);
                         },
                         nullptr);
                   }),
                   nullptr);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>", "about:blank");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
