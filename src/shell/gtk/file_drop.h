#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kormal::shell {

// Takes every drag that carries files or links (text/uri-list) off a web view before WebKit sees
// it, so that nothing dropped on the window is ever loaded into it. The page hears of such a drag
// by events instead, with the local paths it carries as a JSON array:
//   "file-drop-hover"      the paths, once per drag, when it first comes over the view;
//   "file-drop"            the paths, when it is dropped;
//   "file-drop-cancelled"  null, when it leaves the view or is called off without a drop.
// A drag that carries no local file is still taken, and reported with no events. Other drags
// (text) go to WebKit as before.
class FileDropTarget {
 public:
  using Emit = std::function<void(std::string_view event, std::string payload_json)>;

  // Connects to `view`'s drag signals; they are disconnected when this object goes away.
  FileDropTarget(GtkWidget* view, Emit emit);
  ~FileDropTarget();
  FileDropTarget(const FileDropTarget&) = delete;
  FileDropTarget& operator=(const FileDropTarget&) = delete;

 private:
  // Whether `context` is a drag taken here; takes it when it is new and carries a uri-list.
  bool over_view(GdkDragContext* context, guint time);
  bool on_motion(GdkDragContext* context, guint time);
  bool on_drop(GdkDragContext* context, guint time);
  bool on_leave(GdkDragContext* context);
  bool on_data(GdkDragContext* context, GtkSelectionData* data);
  void take(GdkDragContext* context, guint time);
  void finish_drop(guint time);
  void end();
  static gboolean leave_settled_cb(gpointer self);

  GtkWidget* view_;
  Emit emit_;
  // The drag being taken, held so that a later context at the same address is never mistaken for
  // it.
  GdkDragContext* drag_ = nullptr;
  bool have_paths_ = false;
  std::string paths_json_;
  bool dropped_ = false;
  guint drop_time_ = 0;
  guint leave_source_ = 0;
  // Drags whose paths were asked for and have not arrived yet, held until they do.
  std::vector<GdkDragContext*> awaiting_;
};

}  // namespace kormal::shell
