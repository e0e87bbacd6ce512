// Reference for the start-up and memory benchmark: the smallest WebKitGTK
// window showing a page with a little content (a heading and a line of text),
// running until killed. bench/paint_probe times both programs the same way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "minimal");
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><body style=\"font: 16px sans-serif; margin: 40px\">"
                            "<h1>Add a server</h1><p>Type the address of your team's chat server.</p>"
                            "<input placeholder=\"https://chat.example.org\" style=\"width: 400px\"></body></html>",
                            "about:blank");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
