/* The bare peer of the list benchmark (bench/list-bench.py): a GtkTreeView in
 * fixed-height mode over a GtkListStore with four text columns, in one
 * window. Prints, in milliseconds, each step timed from its start to the
 * first paint after it:
 *   fill    N rows put into the store (the model detached while filling)
 *   sort    the rows reordered (newest first by a time column)
 *   filter  a text filter through a GtkTreeModelFilter
 *   sync    N / 5 rows changed in place
 * usage: bare-treeview [ROWS] */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { COL_TITLE, COL_AUTHOR, COL_SITE, COL_STATE, COL_TIME, COL_SHOWN, N_COLS };

static gboolean painted;

static gboolean on_draw(GtkWidget *w, cairo_t *cr, gpointer data) {
  (void)w; (void)cr; (void)data;
  painted = TRUE;
  return FALSE;
}

static double now_ms(void) { return g_get_monotonic_time() / 1000.0; }

static void wait_paint(GtkWidget *view) {
  painted = FALSE;
  gtk_widget_queue_draw(view);
  while (!painted) g_main_context_iteration(NULL, TRUE);
}

static int compare_time(gconstpointer a, gconstpointer b, gpointer data) {
  const gint64 *times = data;
  const gint ia = *(const gint *)a, ib = *(const gint *)b;
  return times[ia] > times[ib] ? -1 : times[ia] < times[ib] ? 1 : 0;
}

int main(int argc, char **argv) {
  const int rows = argc > 1 ? atoi(argv[1]) : 10000;
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 700);
  GtkWidget *scrolled = gtk_scrolled_window_new(NULL, NULL);
  GtkListStore *store = gtk_list_store_new(N_COLS, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                           G_TYPE_STRING, G_TYPE_INT64, G_TYPE_BOOLEAN);
  GtkWidget *view = gtk_tree_view_new();
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  const int widths[] = {360, 160, 140, 80};
  for (int c = 0; c < 4; ++c) {
    GtkCellRenderer *text = gtk_cell_renderer_text_new();
    g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, NULL);
    GtkTreeViewColumn *column =
        gtk_tree_view_column_new_with_attributes("", text, "text", c, NULL);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, widths[c]);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
  }
  gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(view), TRUE);
  gtk_container_add(GTK_CONTAINER(scrolled), view);
  gtk_container_add(GTK_CONTAINER(window), scrolled);
  g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), NULL);
  gtk_widget_show_all(window);
  wait_paint(view);

  /* fill */
  double t0 = now_ms();
  gint64 *times = g_new(gint64, rows);
  for (int i = 0; i < rows; ++i) {
    char title[64], author[32], site[32];
    g_snprintf(title, sizeof title, "长篇小说第%d部", i);
    g_snprintf(author, sizeof author, "作者%d", i % 97);
    g_snprintf(site, sizeof site, "站点%d", i % 5);
    times[i] = 1700000000 + (gint64)((i * 7919) % rows);
    gtk_list_store_insert_with_values(store, NULL, -1, COL_TITLE, title, COL_AUTHOR, author,
                                      COL_SITE, site, COL_STATE, i % 3 ? "连载中" : "已完结",
                                      COL_TIME, times[i], COL_SHOWN, TRUE, -1);
  }
  gtk_tree_view_set_model(GTK_TREE_VIEW(view), GTK_TREE_MODEL(store));
  wait_paint(view);
  const double fill = now_ms() - t0;

  /* sort: one reorder of the store */
  t0 = now_ms();
  gint *order = g_new(gint, rows);
  for (int i = 0; i < rows; ++i) order[i] = i;
  g_qsort_with_data(order, rows, sizeof(gint), compare_time, times);
  gtk_list_store_reorder(store, order);
  wait_paint(view);
  const double sort = now_ms() - t0;

  /* filter: titles holding a "7" */
  t0 = now_ms();
  GtkTreeModel *filtered = gtk_tree_model_filter_new(GTK_TREE_MODEL(store), NULL);
  gtk_tree_model_filter_set_visible_column(GTK_TREE_MODEL_FILTER(filtered), COL_SHOWN);
  gtk_tree_view_set_model(GTK_TREE_VIEW(view), NULL);
  GtkTreeIter iter;
  gboolean more = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &iter);
  while (more) {
    gchar *title = NULL;
    gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, COL_TITLE, &title, -1);
    gtk_list_store_set(store, &iter, COL_SHOWN, strchr(title, '7') != NULL, -1);
    g_free(title);
    more = gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &iter);
  }
  gtk_tree_view_set_model(GTK_TREE_VIEW(view), filtered);
  wait_paint(view);
  const double filter = now_ms() - t0;
  gtk_tree_view_set_model(GTK_TREE_VIEW(view), GTK_TREE_MODEL(store));
  wait_paint(view);

  /* sync: a fifth of the rows change their state text in place */
  t0 = now_ms();
  more = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &iter);
  for (int i = 0; more; ++i) {
    if (i % 5 == 0) gtk_list_store_set(store, &iter, COL_STATE, "已缓存", -1);
    more = gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &iter);
  }
  wait_paint(view);
  const double sync = now_ms() - t0;

  printf("fill %.3f\nsort %.3f\nfilter %.3f\nsync %.3f\n", fill, sort, filter, sync);
  g_object_unref(filtered);
  g_free(order);
  g_free(times);
  return 0;
}
