// The GRID enumerations: names read ignoring case, and the Unknown values
// where a bad name lands.
#include <gtest/gtest.h>

#include "grid_test_support.h"
#include "tl/grid/gridenums.h"
#include "tltest.h"

using namespace tl;
using gridtest::s;

// Checks the text and number conversions of five grid enumerations. Network mode is tried
// directly, with an out-of-range number and a trailing space; a table then sends one name per
// enumeration through its parser and feeds the expected number to its validity check.
TEST(GridVocabulary, EnumerationsReadNamesIgnoringCase) {
  EXPECT_EQ(s(gridnetworkmode_to_str(gridnetworkmode_t(7))), "Unknown");
  EXPECT_EQ(gridnetworkmode_from_str("master"), GRIDNETWORKMODE_Master);
  EXPECT_EQ(gridnetworkmode_from_str("p2p"), GRIDNETWORKMODE_P2P);
  // Only case is forgiven: the trailing space is not trimmed, so this is a bad name.
  EXPECT_EQ(gridnetworkmode_from_str("Master "), GRIDNETWORKMODE_Unknown);
  // Plain int stands in for five unrelated enum types, so one loop can serve them all; the lambdas
  // capture nothing, which lets them convert to these function pointers.
  struct row_t {
    const char* name;
    int value;
    int (*from)(const char*);
    bool (*valid)(int);
  };
  const row_t rows[] = {
      {"Slave", 2, [](const char* t) { return int(gridnetworkmode_from_str(t)); },
       [](int v) { return gridnetworkmode_is_valid(gridnetworkmode_t(v)); }},
      {"multiple", 2, [](const char* t) { return int(gridnodeselectionmode_from_str(t)); },
       [](int v) { return gridnodeselectionmode_is_valid(gridnodeselectionmode_t(v)); }},
      {"REMOVED", 5, [](const char* t) { return int(gridnodestatus_from_str(t)); },
       [](int v) { return gridnodestatus_is_valid(gridnodestatus_t(v)); }},
      {"jpeg", 2, [](const char* t) { return int(gridtransfermode_from_str(t)); },
       [](int v) { return gridtransfermode_is_valid(gridtransfermode_t(v)); }},
      {"InProgress", 2, [](const char* t) { return int(gridtransferstatus_from_str(t)); },
       [](int v) { return gridtransferstatus_is_valid(gridtransferstatus_t(v)); }},
  };
  for (const row_t& r : rows) {
    EXPECT_EQ(r.from(r.name), r.value) << r.name;
    EXPECT_TRUE(r.valid(r.value)) << r.name;
  }
  // The Unknown values, where a bad name lands, are not valid.
  EXPECT_FALSE(gridnetworkmode_is_valid(GRIDNETWORKMODE_Unknown));
  // Pinned as numbers, so inserting an enumerator ahead of Unknown fails here: node status has
  // REMOVED at 5 and Unknown at 6.
  EXPECT_EQ(int(GRIDNODESELECTIONMODE_Unknown), 4);
  EXPECT_EQ(int(GRIDNODESTATUS_Unknown), 6);
  EXPECT_EQ(int(GRIDTRANSFERMODE_Unknown), 3);
  EXPECT_EQ(int(GRIDTRANSFERSTATUS_Unknown), 4);
  // Pending is a node status, and the transfer status parser does not accept it.
  EXPECT_EQ(gridtransferstatus_from_str("Pending"), GRIDTRANSFERSTATUS_Unknown);
}
