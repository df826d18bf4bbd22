// The photo proxy over the application's photo table: each switch's accepted
// rows, refiltering twice with the same result, and every number-like
// column sorting by its value.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/app/guiapplication.h"
#include "gui/model/filteredphotomodel.h"
#include "gui/model/photogridmodel.h"
#include "modeltest.h"

namespace {

// The testers watch the application's own photo table as well as each proxy, so they are declared
// last and destroyed before the application and the grid fixture.
class PhotoProxy : public ::testing::Test {
 protected:
  modeltest::gridfixture g;
  modeltest::started_app started;
  modeltest::testers testers;
  void SetUp() override { testers.watch(started.app().getPhotoGridModel()); }

  // Column 1 from top to bottom; the photo added as "here" is expected as "here.jpg", so the
  // expected lists carry the extension.
  static std::vector<std::string> names(const QAbstractItemModel& m) {
    std::vector<std::string> out;
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(modeltest::cell(m, r, 1));
    return out;
  }
};

}  // namespace

TEST_F(PhotoProxy, SwitchesAndTheirRows) {
  // The last argument, not the location, decides the on-card switch: "peer" is on a local disk but
  // was added with false, so showOnCard(false) drops it along with "card", "gone" and "cardmovie".
  g.photo("here", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  g.photo("card", nullptr, tl::PHOTOLOCATION_Camera, false);
  g.photo("peer", nullptr, tl::PHOTOLOCATION_LocalDisk, false);  // another computer's disk
  g.photo("gone", nullptr, tl::PHOTOLOCATION_Deleted, false);
  // The flags are set after the photo is added and no update is announced. That is enough here
  // because the proxies are built later, in the loop, and filter on the final values.
  g.photo("hidden", nullptr, tl::PHOTOLOCATION_LocalDisk, true)->photo.is_hidden = true;
  g.photo("movie", nullptr, tl::PHOTOLOCATION_LocalDisk, true)->photo.is_image = false;
  g.photo("cardmovie", nullptr, tl::PHOTOLOCATION_Camera, false)->photo.is_image = false;
  const std::vector<std::string> all = {"here.jpg",   "card.jpg",  "peer.jpg",     "gone.jpg",
                                        "hidden.jpg", "movie.jpg", "cardmovie.jpg"};
  struct row_t {
    const char* name;
    void (*set)(FilteredPhotoModel&);
    std::vector<std::string> rows;
  };
  // Each case changes one switch on a new proxy, so a difference from the full list comes from
  // that switch alone. Accepted rows keep the order in which the photos were added, since nothing
  // sorts the proxy.
  const std::vector<row_t> table = {
      {"defaults keep every photo", [](FilteredPhotoModel&) {}, all},
      {"no hidden",
       [](FilteredPhotoModel& p) { p.showHidden(false); },
       {"here.jpg", "card.jpg", "peer.jpg", "gone.jpg", "movie.jpg", "cardmovie.jpg"}},
      {"no deleted",
       [](FilteredPhotoModel& p) { p.showDeleted(false); },
       {"here.jpg", "card.jpg", "peer.jpg", "hidden.jpg", "movie.jpg", "cardmovie.jpg"}},
      {"only what is here",
       [](FilteredPhotoModel& p) { p.showOnCard(false); },
       {"here.jpg", "hidden.jpg", "movie.jpg"}},
      {"no videos, downloaded or not",
       [](FilteredPhotoModel& p) { p.showVideos(false); },
       {"here.jpg", "card.jpg", "peer.jpg", "gone.jpg", "hidden.jpg"}},
      {"twice in a row, the same rows",
       [](FilteredPhotoModel& p) {
         p.showOnCard(false);
         p.showOnCard(false);
       },
       {"here.jpg", "hidden.jpg", "movie.jpg"}},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    FilteredPhotoModel proxy;
    EXPECT_EQ(proxy.sourceModel(), started.app().getPhotoGridModel());
    testers.watch(&proxy);
    row.set(proxy);
    EXPECT_EQ(names(proxy), row.rows);
  }
}

// Filesize sorts by the bytes, not the text; a photo that arrives while the
// proxy is sorted takes its place by size.
TEST_F(PhotoProxy, FilesizeSortsBySize) {
  // Chosen so that text order and size order differ: as text "10.00 MB" and "100.00 MB" come
  // before "9.00 MB", while by bytes the 9 MB photo is first.
  const uint64_t sizes[] = {10 * 1048576ull, 9 * 1048576ull, 100 * 1048576ull};
  for (int i = 0; i < 3; ++i)
    g.photo("p" + std::to_string(i), nullptr, tl::PHOTOLOCATION_LocalDisk, true)->photo.file_size = sizes[i];
  FilteredPhotoModel proxy;
  testers.watch(&proxy);
  proxy.sort(14, Qt::AscendingOrder);
  std::vector<std::string> shown;
  for (int r = 0; r < 3; ++r) shown.push_back(modeltest::cell(proxy, r, 14));
  EXPECT_EQ(shown, (std::vector<std::string>{"9.00 MB", "10.00 MB", "100.00 MB"}));
  // The size is set only after the photo has been added, so the update must be announced for the
  // sorted proxy to move the row. With 9, 10, 20 and 100 MB in order, it lands at row 2.
  tl::gridphoto_t* late = g.photo("p3", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  late->photo.file_size = 20 * 1048576ull;
  g.updated(late);
  ASSERT_EQ(proxy.rowCount(), 4);
  EXPECT_EQ(modeltest::cell(proxy, 2, 14), "20.00 MB");
}

// Each number-like column sorts by what its texts stand for, numbers before
// texts and texts before blanks; photo names by the numbers in them, other
// texts by their text.
TEST_F(PhotoProxy, NumberLikeColumnsSortByValue) {
  struct row_t {
    const char* name;
    int column;
    // A pointer to member, so one loop can write a different text field of the photo for each
    // case.
    tl::string_t tl::photo_t::*field;
    std::vector<const char*> values;  // given to photos p0, p1, ... in turn
    std::vector<const char*> sorted;
  };
  // The values are picked to fail under a plain text sort. The shutter speed 0"3 counts as 0.3,
  // between 1/30 (about 0.033) and 4. For the capture dates, text order would put "2024:04:30"
  // last because ':' follows '0', yet it is the earliest day.
  const std::vector<row_t> table = {
      {"aperture", 10, &tl::photo_t::aperture, {"f/11", "f/8", "f/2.8"}, {"f/2.8", "f/8", "f/11"}},
      {"shutter speed", 11, &tl::photo_t::shutter_speed, {"30", "4", "1/30", "0\"3"}, {"1/30", "0\"3", "4", "30"}},
      {"ISO", 12, &tl::photo_t::iso, {"Auto", "1600", "100", "800", ""}, {"100", "800", "1600", "Auto", ""}},
      {"focal length", 13, &tl::photo_t::focal_length, {"105mm", "24mm", "70mm"}, {"24mm", "70mm", "105mm"}},
      {"captured, in either way of writing it",
       15,
       &tl::photo_t::date_captured,
       {"20240501 10:00:00.000", "2024:04:30 23:00:00", "20240501 09:59:59.999"},
       {"2024:04:30 23:00:00", "20240501 09:59:59.999", "20240501 10:00:00.000"}},
      {"session name", 7, &tl::photo_t::session_name, {"b", "B", "a"}, {"B", "a", "b"}},
      {"name",
       1,
       &tl::photo_t::name,
       {"VLP_10.jpg", "VLP_2.jpg", "VLP_100.jpg", "VLP_1.jpg", "IMG_9.jpg"},
       {"IMG_9.jpg", "VLP_1.jpg", "VLP_2.jpg", "VLP_10.jpg", "VLP_100.jpg"}},
  };
  // Five photos serve all cases, matching the longest value lists. A case overwrites only its own
  // field, so the other columns keep what earlier cases left in them.
  std::vector<tl::gridphoto_t*> photos;
  for (int i = 0; i < 5; ++i)
    photos.push_back(g.photo("p" + std::to_string(i), nullptr, tl::PHOTOLOCATION_LocalDisk, true));
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    FilteredPhotoModel proxy;
    testers.watch(&proxy);
    // Needed by the session name case: "B" comes before "a" only when case counts.
    proxy.setSortCaseSensitivity(Qt::CaseSensitive);
    // Photos beyond the case's values get an empty text, clearing what they held. No update is
    // announced, so this has to happen before the sort below.
    for (size_t i = 0; i < photos.size(); ++i)
      tl::string_set(photos[i]->photo.*row.field, i < row.values.size() ? row.values[i] : "");
    proxy.sort(row.column, Qt::AscendingOrder);
    std::vector<std::string> shown;
    // Only as many rows as the case lists are read. Leftover blank photos are not compared, but
    // one sorted ahead of a value would push it down and fail the case.
    for (int r = 0; r < int(row.sorted.size()); ++r) {
      const std::string text = modeltest::cell(proxy, r, row.column);
      // The cell helper reports a blank cell as "<blank>", while the table writes it as an empty
      // string, as in the last ISO value.
      shown.push_back(text == "<blank>" ? "" : text);
    }
    // Converted to strings so that the texts are compared, not the pointers.
    EXPECT_EQ(shown, std::vector<std::string>(row.sorted.begin(), row.sorted.end()));
  }
}
