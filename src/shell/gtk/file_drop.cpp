#include "shell/gtk/file_drop.h"

#include <algorithm>
#include <utility>

#include "common/json.h"

namespace kormal::shell {
namespace {

bool offers_uri_list(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  return false;
}

// The local paths of a uri-list, as a JSON array; links to anything but a local file are left out.
// Invalid UTF-8 in a name becomes U+FFFD.
std::string local_paths_json(GtkSelectionData* data) {
  Json paths = Json::array();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri; ++uri) {
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.push_back(std::string(path));
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  return to_compact_json(paths);
}

constexpr char kNoPaths[] = "[]";

}  // namespace

FileDropTarget::FileDropTarget(GtkWidget* view, Emit emit) : view_(view), emit_(std::move(emit)) {
  // Connected before WebKit's own handlers run (theirs run last): a motion or drop answered here
  // never reaches them, and the other two are stopped by name.
  g_signal_connect(view_, "drag-motion",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                  gpointer self) -> gboolean {
                     return static_cast<FileDropTarget*>(self)->on_motion(context, time);
                   }),
                   this);
  g_signal_connect(view_, "drag-drop",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                  gpointer self) -> gboolean {
                     return static_cast<FileDropTarget*>(self)->on_drop(context, time);
                   }),
                   this);
  g_signal_connect(view_, "drag-leave",
                   G_CALLBACK(+[](GtkWidget* view, GdkDragContext* context, guint, gpointer self) {
                     if (static_cast<FileDropTarget*>(self)->on_leave(context))
                       g_signal_stop_emission_by_name(view, "drag-leave");
                   }),
                   this);
  g_signal_connect(view_, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* view, GdkDragContext* context, gint, gint,
                                  GtkSelectionData* data, guint, guint, gpointer self) {
                     if (static_cast<FileDropTarget*>(self)->on_data(context, data))
                       g_signal_stop_emission_by_name(view, "drag-data-received");
                   }),
                   this);
}

FileDropTarget::~FileDropTarget() {
  g_signal_handlers_disconnect_by_data(view_, this);
  end();
  for (GdkDragContext* context : awaiting_) g_object_unref(context);
}

bool FileDropTarget::over_view(GdkDragContext* context, guint time) {
  if (context != drag_) {
    if (!offers_uri_list(context)) return false;
    // The paths are asked for at once, so that the page can hear of them before the drop.
    take(context, time);
  }
  // Over the view again (a motion), or the leave that GTK sends just before a drop: either way
  // the drag was not called off.
  if (leave_source_) {
    g_source_remove(leave_source_);
    leave_source_ = 0;
  }
  return true;
}

bool FileDropTarget::on_motion(GdkDragContext* context, guint time) {
  if (!over_view(context, time)) return false;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return true;
}

bool FileDropTarget::on_drop(GdkDragContext* context, guint time) {
  if (!over_view(context, time)) return false;
  dropped_ = true;
  drop_time_ = time;
  if (have_paths_) finish_drop(time);
  return true;
}

bool FileDropTarget::on_leave(GdkDragContext* context) {
  if (!drag_ || context != drag_) return false;
  // Whether this leave ends the drag or comes just before its drop is known only once the event
  // that caused it has been handled.
  if (!leave_source_ && !dropped_) leave_source_ = g_idle_add(leave_settled_cb, this);
  return true;
}

gboolean FileDropTarget::leave_settled_cb(gpointer self) {
  auto* target = static_cast<FileDropTarget*>(self);
  target->leave_source_ = 0;
  if (!target->dropped_) {
    if (target->have_paths_ && target->paths_json_ != kNoPaths)
      target->emit_("file-drop-cancelled", "null");
    target->end();
  }
  return G_SOURCE_REMOVE;
}

void FileDropTarget::take(GdkDragContext* context, guint time) {
  end();
  drag_ = GDK_DRAG_CONTEXT(g_object_ref(context));
  awaiting_.push_back(GDK_DRAG_CONTEXT(g_object_ref(context)));
  gtk_drag_get_data(view_, context, gdk_atom_intern_static_string("text/uri-list"), time);
}

bool FileDropTarget::on_data(GdkDragContext* context, GtkSelectionData* data) {
  // Data asked for here is never passed on to WebKit, which did not ask for it, even when its
  // drag has ended meanwhile.
  const auto asked = std::find(awaiting_.begin(), awaiting_.end(), context);
  if (asked == awaiting_.end()) return false;
  g_object_unref(*asked);
  awaiting_.erase(asked);
  if (context != drag_ || have_paths_) return true;
  have_paths_ = true;
  paths_json_ = local_paths_json(data);
  if (paths_json_ != kNoPaths && !dropped_) emit_("file-drop-hover", paths_json_);
  if (dropped_) finish_drop(drop_time_);
  return true;
}

void FileDropTarget::finish_drop(guint time) {
  const bool files = paths_json_ != kNoPaths;
  if (files) emit_("file-drop", paths_json_);
  // Only a drop that delivered files to the page counts as taken; the source deletes nothing
  // either way, since only a copy is ever offered.
  gtk_drag_finish(drag_, files ? TRUE : FALSE, FALSE, time);
  end();
}

void FileDropTarget::end() {
  if (leave_source_) {
    g_source_remove(leave_source_);
    leave_source_ = 0;
  }
  if (drag_) g_object_unref(drag_);
  drag_ = nullptr;
  have_paths_ = false;
  paths_json_.clear();
  dropped_ = false;
  drop_time_ = 0;
}

}  // namespace kormal::shell
