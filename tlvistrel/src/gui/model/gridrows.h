// GridRows: the row bookkeeping the grid tables share, held as a member.
// Rows follow one of the grid's record lists, which only grows (the grid
// removes no record): row r shows the list's r-th record, whose index is r.
// The model asks which rows the list has beyond those shown, prepares them
// (the fingerprints of what their cells show, kept here, and what else it
// keeps by row), shows them between its own beginInsertRows and
// endInsertRows, and finds the row of an updated record (none for one it
// does not show yet). With fingerprints, an update repaints only the runs of
// cells it changed, so a sorted view moves a row only when its sort column
// changed; each is kept folded to 32 bits (modelsortkey_fold), since a
// session's photos stay for the program's life. Main thread only.
#pragma once

#include <QVector>
#include <cstdint>

#include "gui/model/modelsortkey.h"
#include "tl/core/array.h"

template <typename T>
class GridRows {
 public:
  // Shows none of the list yet; `columns` fingerprints a row (0: none kept).
  GridRows(const tl::array_t<T*>& list, int columns) : m_list(&list), m_columns(columns), m_count(0) {}

  int count() const { return m_count; }

  // The record of a row shown, or null.
  T* at(int row) const {
    if (row < 0 || row >= m_count) return nullptr;
    // A row the list does not hold (it never happens: rows follow the list).
    if (uint64_t(row) >= tl::array_size(*m_list)) return nullptr;
    return tl::array_get(*m_list, uint64_t(row));
  }

  // The row that shows the record: -1 for null or a record not shown yet.
  int rowOf(const T* record) const {
    if (!record || record->index >= uint64_t(m_count)) return -1;
    return int(record->index);
  }

  // Prepares the rows the list holds beyond those shown, first to last, with
  // prepare(row, record, fingerprints) for each record (fingerprints null
  // without columns); false when there are none. show() then counts them.
  template <typename Prepare>
  bool added(int& first, int& last, Prepare&& prepare) {
    const int32_t n = int32_t(tl::array_size(*m_list));
    if (n <= m_count) return false;
    m_shown.resize(n * m_columns);
    first = m_count;
    last = n - 1;
    again(first, last, prepare);
    return true;
  }
  // Prepares rows first to last (of those added) again.
  template <typename Prepare>
  void again(int first, int last, Prepare&& prepare) {
    m_scratch.resize(m_columns);
    for (int r = first; r <= last; ++r) {
      T* record = tl::array_get(*m_list, uint64_t(r));
      if (!record) continue;
      if (m_columns == 0) {
        prepare(r, *record, nullptr);
        continue;
      }
      m_scratch.fill(0);
      prepare(r, *record, m_scratch.data());
      uint32_t* shown = m_shown.data() + r * m_columns;
      for (int c = 0; c < m_columns; ++c) shown[c] = modelsortkey_fold(m_scratch[c]);
    }
  }
  // The prepared rows up to `last` are shown.
  void show(int last) { m_count = last + 1; }

  // Takes the fingerprints `now` of a row shown and calls changed(first,
  // last) once for each run of columns that differ from what it showed.
  template <typename Changed>
  void repaint(int row, const uint64_t* now, Changed&& changed) {
    if (row < 0 || row >= m_count || m_columns == 0) return;
    modelsortkey_changes(now, m_shown.data() + row * m_columns, m_columns, changed);
  }

 private:
  const tl::array_t<T*>* m_list;
  int m_columns;
  int32_t m_count;
  QVector<uint32_t> m_shown;    // m_columns per row, folded, as last shown
  QVector<uint64_t> m_scratch;  // one row's fingerprints as the model makes them
};
