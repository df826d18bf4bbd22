// Photo transfer between two grids joined in one process over validated
// wires: whole files in one chunk and in many, streamed and in memory, the
// already-here check with its suffixes, serving refusals, and chunks that do
// not fit the recorded size or come from another node; a received photo's
// name never holding it cut short, a name taken meanwhile, and a transfer
// killed mid-write in a child.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "grid_net_support.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/gridfield.h"
#include "tl/camera/photofile.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/grid/gridtransfer.h"

using namespace tl;
using gridtest::message_t;
using gridtest::text;

namespace {

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = char(x >> 24);
  }
  return s;
}

// The owner's TransferPhoto reply carrying `bytes` at offset 0 for `key`.
message_t chunk_reply(const std::string& key, const std::string& bytes) {
  return gridtest::build(GRIDMSG_TransferPhoto, MSGTYPE_Reply, [&](msgbuilder_t& m) {
    gridtest::add_text(m, CAMERAFIELD_PhotoSelection, "Single");
    gridtest::add_text(m, CAMERAFIELD_PhotoKey, key);
    msgbuilder_add(m, GRIDFIELD_TransferOffset, 0u);
    buffer_scope data;
    buffer_set(data, bytes.data(), bytes.size());
    msgbuilder_add(m, GRIDFIELD_TransferData, data.get());
  });
}

// The names in a folder (its temporaries among them), sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The temporaries of photos being written (".tl-" names) in a folder.
std::vector<std::string> temps_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& n : names_in(dir))
    if (filesys_is_temp_name(n.c_str())) out.push_back(n);
  return out;
}

// Whether a temporary's writer still holds it (a live process), as the
// start's cleaning tells it from one a kill left.
bool is_held(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

std::string hash_of(const std::string& path) {
  filename_scope f;
  filename_set(f, path.c_str());
  string_scope h;
  compute_photo_hash(h, f);
  return gridtest::s(h);
}

class GridTransfer : public ::testing::Test {
 protected:
  gridtest::gridnet_t net;
  gridtest::testgrid_t* a = nullptr;  // takes the photos
  gridtest::testgrid_t* b = nullptr;  // owns them
  gridtest::link_t* a_to_b = nullptr;
  std::string dir_a, dir_b;

  void SetUp() override {
    dir_a = tltest::make_temp_dir("transfer_a");
    dir_b = tltest::make_temp_dir("transfer_b");
    a = &net.add("127.0.0.2", 0);
    b = &net.add("127.0.0.3", 0);
    net.join(*a, *b);
    a_to_b = net.link(*a, *b);
    string_set(a->grid.options.camera.download_path, text(dir_a));
    string_set(b->grid.options.camera.download_path, text(dir_b));
    ASSERT_TRUE(net.pump_until([&] {
      return a->node_of(*b)->status == GRIDNODESTATUS_Ready && b->node_of(*a)->status == GRIDNODESTATUS_Ready;
    }));
  }

  // The owner's saved photo and the taker's record of it.
  gridphoto_t* served(const std::string& key, const std::string& name, const std::string& bytes, bool is_image,
                      uint64_t recorded) {
    tltest::write_file(dir_b + "/" + name, bytes);
    gridphoto_t* p = grid_find_photo(b->grid, text(key), true);
    gridnode_link_photo(*grid_local_node(b->grid), p);
    p->photo.location = PHOTOLOCATION_LocalDisk;
    string_set(p->photo.computed_name, text(name));
    string_set(p->photo.name, text(name));
    filename_set(p->photo.file, (dir_b + "/" + name).c_str());
    p->photo.file_size = bytes.size();
    p->photo.is_image = is_image;
    p->is_saved = true;
    gridphoto_t* q = grid_find_photo(a->grid, text(key), true);
    gridnode_link_photo(*a->node_of(*b), q);
    q->photo.location = PHOTOLOCATION_LocalDisk;
    string_set(q->photo.computed_name, text(name));
    string_set(q->photo.name, text(name));
    string_set(q->photo.hash, text(hash_of(dir_b + "/" + name)));
    q->photo.file_size = recorded;
    q->photo.is_image = is_image;
    return q;
  }

  // What the grid's tick does for transfers, until the photo's transfer
  // ended; `step` looks on after every pump.
  template <typename F>
  bool run(gridphoto_t* q, F step) {
    gridtransfer_add_pending(a->grid, q);
    const bool ended = net.pump_until([&] {
      skip_wait(q);
      gridtransfer_update_pending(a->grid);
      step();
      return q->transfer_status == GRIDTRANSFERSTATUS_Complete || q->transfer_status == GRIDTRANSFERSTATUS_None;
    });
    net.settle();
    gridtransfer_update_pending(a->grid);
    return ended;
  }
  // A transfer that stopped short waits before it starts again: the test
  // clock goes past the wait instead.
  int64_t clock_ms = 0;
  void skip_wait(gridphoto_t* q) {
    if (q->transfer_status != GRIDTRANSFERSTATUS_IsPending || !timer_is_running(q->transfer_retry)) return;
    clock_ms += timer_remaining(q->transfer_retry, TIMEUNIT_Milliseconds) + 1;
    time_set_test_offset(time_compute_ticks(clock_ms, TIMEUNIT_Milliseconds), 0);
  }
  void TearDown() override { time_set_test_offset(0, 0); }
  bool run(gridphoto_t* q) {
    return run(q, [] {});
  }
  size_t requests() const { return a_to_b->requests(GRIDMSG_TransferPhoto); }
};

}  // namespace

// Whole transfers: the bytes arrive equal, in one chunk or many, in memory or
// streamed; the request after the last chunk is answered empty and ignored.
TEST_F(GridTransfer, FilesArriveWholeInOneChunkOrMany) {
  struct row_t {
    const char* name;
    size_t bytes;
    bool is_image;
    uint32_t chunk;
    size_t requests;  // the last one is the empty follow-up
  };
  const row_t rows[] = {
      {"one.jpg", 70000, true, 52428800, 2},
      {"many.jpg", 70000, true, 16384, 6},
      {"clip.mov", 100000, false, 30000, 5},
      {"exact.mov", 60000, false, 30000, 3},
  };
  unsigned seed = 1;
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    a->grid.options.transfer_size = r.chunk;
    const size_t before = requests();
    const std::string bytes = pattern(r.bytes, seed++);
    gridphoto_t* q = served(std::string("key-") + r.name, r.name, bytes, r.is_image, r.bytes);
    tltest::log_capture log;
    ASSERT_TRUE(run(q));
    EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_Complete);
    EXPECT_TRUE(q->is_saved);
    EXPECT_EQ(tltest::read_file(dir_a + "/" + r.name), bytes);
    if (r.is_image) {
      EXPECT_EQ(gridtest::s(q->local_hash), gridtest::s(q->photo.hash));
    }
    // This computer's copy carries the digest of its bytes: a video, which
    // has no hash, is still known as its own after a copy back.
    EXPECT_EQ(q->photo.file_digest, compute_photo_digest(buffer_make(bytes.data(), bytes.size())));
    if (!r.is_image) {
      const std::string path = dir_a + "/" + r.name;
      tltest::write_file(path + ".copy", tltest::read_file(path));
      ASSERT_EQ(::rename((path + ".copy").c_str(), path.c_str()), 0);
      EXPECT_EQ(remove_photo_file(q->photo.file, photo_file_proof(q->photo)), PHOTOREMOVAL_Removed);
    }
    EXPECT_EQ(requests() - before, r.requests);
    EXPECT_TRUE(log.contains("photo saved locally as: " + dir_a + "/" + r.name));
    EXPECT_TRUE(log.contains(std::string("initiated photo network transfer for: ") + r.name));
    EXPECT_TRUE(array_is_empty(a->grid.pending_transfers));
  }
}

// A file that is here already is never asked for; another file under the
// name sends the photo to "_1", or to a suffix that holds the right bytes.
TEST_F(GridTransfer, AlreadyHereByHashAndTheSuffixes) {
  a->grid.options.transfer_size = 52428800;
  const std::string bytes = pattern(5000, 7);
  {
    gridphoto_t* q = served("same", "same.jpg", bytes, true, bytes.size());
    tltest::write_file(dir_a + "/same.jpg", bytes);
    tltest::log_capture log;
    const size_t before = requests();
    ASSERT_TRUE(run(q));
    EXPECT_TRUE(q->is_saved);
    EXPECT_EQ(requests(), before);
    EXPECT_TRUE(log.contains("photo already transferred: same.jpg"));
  }
  {
    gridphoto_t* q = served("other", "other.jpg", bytes, true, bytes.size());
    tltest::write_file(dir_a + "/other.jpg", pattern(5000, 9));
    tltest::log_capture log;
    ASSERT_TRUE(run(q));
    EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_Complete);
    EXPECT_TRUE(log.contains("photo exists locally but with different hash: other.jpg"));
    EXPECT_EQ(tltest::read_file(dir_a + "/other_1.jpg"), bytes);
    EXPECT_EQ(tltest::read_file(dir_a + "/other.jpg"), pattern(5000, 9));
  }
  {
    gridphoto_t* q = served("second", "second.jpg", bytes, true, bytes.size());
    tltest::write_file(dir_a + "/second.jpg", pattern(5000, 10));
    tltest::write_file(dir_a + "/second_1.jpg", pattern(5000, 11));
    tltest::write_file(dir_a + "/second_2.jpg", bytes);
    tltest::log_capture log;
    const size_t before = requests();
    ASSERT_TRUE(run(q));
    EXPECT_EQ(requests(), before);
    EXPECT_TRUE(q->is_saved);
    EXPECT_EQ(gridtest::s(q->photo.name), "second_2.jpg");
    EXPECT_TRUE(log.contains("photo already transferred (with new suffix): second_2.jpg"));
  }
}

// A video is here only when the owner's hash is that of the file of its
// name: name and size tell nothing, so without a hash it comes again under
// "_1" and the file found stays as it was.
TEST_F(GridTransfer, AVideoIsHereOnlyWhenItsHashIsTheOwners) {
  struct row_t {
    const char* name;
    bool same_bytes;  // the file here holds the photo's bytes (else others of the same size)
    bool owner_hash;  // the owner's record carries the hash
    bool here;
    const char* line;
  };
  const row_t rows[] = {
      {"hashed.mov", true, true, true, "media already transferred: hashed.mov"},
      {"other.mov", false, true, false, "photo exists locally but with different hash: other.mov"},
      {"unhashed.mov", true, false, false,
       "media of the same name here, no hash to compare, transferring: unhashed.mov"},
      {"unhashed2.mov", false, false, false, "media of the same name here, no hash to compare, transferring"},
  };
  a->grid.options.transfer_size = 52428800;
  unsigned seed = 100;
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string bytes = pattern(5000, seed++);
    const std::string found = r.same_bytes ? bytes : pattern(5000, seed++);
    gridphoto_t* q = served(std::string("key-") + r.name, r.name, bytes, false, bytes.size());
    if (!r.owner_hash) string_set(q->photo.hash, text(""));
    tltest::write_file(dir_a + "/" + r.name, found);
    tltest::log_capture log;
    const size_t before = requests();
    ASSERT_TRUE(run(q));
    EXPECT_TRUE(q->is_saved);
    EXPECT_TRUE(log.contains(r.line));
    EXPECT_EQ(requests() == before, r.here);
    EXPECT_EQ(tltest::read_file(dir_a + "/" + r.name), found);
    std::string numbered = r.name;
    numbered.insert(numbered.size() - 4, "_1");
    EXPECT_EQ(gridtest::s(q->photo.name), r.here ? r.name : numbered);
    EXPECT_EQ(tltest::read_file(dir_a + "/" + numbered), r.here ? "<missing>" : bytes);
  }
}

// A name taken while the photo comes (the user's file made at it once the
// first chunk is in) stays byte for byte, and the photo lands under "_1".
// Between chunks the folder holds nothing of the photo under a name, only
// its temporary, which its writer holds locked.
TEST_F(GridTransfer, ANameTakenMeanwhileStaysAndThePhotoGoesToOne) {
  struct row_t {
    const char* name;
    const char* numbered;
    bool is_image;  // held in memory; a video is streamed
  };
  const row_t rows[] = {{"taken.mov", "taken_1.mov", false}, {"taken.jpg", "taken_1.jpg", true}};
  a->grid.options.transfer_size = 4096;
  unsigned seed = 80;
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string bytes = pattern(40000, seed++), users = pattern(3000, seed++);
    gridphoto_t* q = served(std::string("key-") + r.name, r.name, bytes, r.is_image, bytes.size());
    const std::string name = dir_a + "/" + r.name, numbered = dir_a + "/" + r.numbered;
    bool made = false;
    int looks = 0;  // between chunks of the streamed photo
    tltest::log_capture log;
    ASSERT_TRUE(run(q, [&] {
      if (q->transfer_status != GRIDTRANSFERSTATUS_InProgress || q->transfer_offset == 0) return;
      if (!made) tltest::write_file(name, users);
      made = true;
      EXPECT_EQ(tltest::read_file(name), users);
      const std::string got = tltest::read_file(numbered);
      EXPECT_TRUE(got == "<missing>" || got == bytes) << "a name holds only a whole photo";
      if (r.is_image || q->transfer_offset >= bytes.size()) return;
      const std::vector<std::string> temps = temps_in(dir_a);
      ASSERT_EQ(temps.size(), 1u);
      EXPECT_TRUE(is_held(dir_a + "/" + temps[0]));
      EXPECT_EQ(names_in(dir_a), (std::vector<std::string>{temps[0], r.name}));
      looks += 1;
    }));
    EXPECT_TRUE(made);
    EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_Complete);
    EXPECT_EQ(tltest::read_file(name), users);
    EXPECT_EQ(tltest::read_file(numbered), bytes);
    EXPECT_EQ(gridtest::s(q->photo.name), r.numbered);
    EXPECT_EQ(std::string(filename_cstr(q->photo.file)), numbered);
    EXPECT_TRUE(log.contains("photo saved locally as: " + numbered));
    EXPECT_EQ(temps_in(dir_a), std::vector<std::string>{});
    if (!r.is_image) {
      EXPECT_GT(looks, 1) << "the folder was looked at between chunks";
    }
  }
}

// A transfer that fails (the owner's file is shorter than its record, a
// write of a streamed photo or the save of one in memory hits a full disk)
// removes its own temporary and nothing else: neither the user's file made
// at the name meanwhile nor another writer's temporary beside it.
TEST_F(GridTransfer, AFailedTransferRemovesOnlyItsTemporary) {
  struct row_t {
    const char* name;
    size_t served;
    bool is_image;
    uint64_t disk_limit;  // 0: no limit
    const char* line;
  };
  const row_t rows[] = {
      {"short.mov", 20000, false, 0, "photo transfer ended at 20000 of 30000 bytes"},
      {"full.mov", 30000, false, 10000, "file size write mismatch"},
      {"full.jpg", 30000, true, 10000, "failed to save locally: full.jpg - not written"},
  };
  a->grid.options.transfer_size = 4096;
  string_scope other;
  const int other_fd = filesys_create_temp(text(dir_a), 0644, other);
  ASSERT_GE(other_fd, 0);
  const std::string other_name = std::string(string_cstr(other)).substr(dir_a.size() + 1);
  std::vector<std::string> expected = {other_name};
  unsigned seed = 90;
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    gridphoto_t* q = served(std::string("key-") + r.name, r.name, pattern(r.served, seed++), r.is_image, 30000);
    const std::string users = pattern(3000, seed++);
    bool made = false;
    tltest::log_capture log;
    {
      std::unique_ptr<tltest::file_size_limit> full;
      if (r.disk_limit) full = std::make_unique<tltest::file_size_limit>(r.disk_limit);
      ASSERT_TRUE(run(q, [&] {
        if (made || q->transfer_offset == 0) return;
        tltest::write_file(dir_a + "/" + r.name, users);
        made = true;
      }));
    }
    EXPECT_TRUE(made);
    EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_None);
    EXPECT_FALSE(q->is_saved);
    EXPECT_TRUE(log.contains(r.line));
    EXPECT_EQ(tltest::read_file(dir_a + "/" + r.name), users);
    expected.push_back(r.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(net.pump_until([&] { return names_in(dir_a) == expected; })) << "only its temporary went";
  }
  EXPECT_TRUE(is_held(string_cstr(other)));
  ::close(other_fd);
}

// A child streams one video after another into the payload's folder (the
// same name, so each after the first under a suffix), a step for every
// chunk taken in, until it is killed.
class GridTransferChild : public GridTransfer {};

TEST_F(GridTransferChild, StreamsUntilKilled) {
  const char* payload = tltest::child_begin();
  if (!payload) GTEST_SKIP() << "runs as the child of AKilledTransferLeavesNoPhotoCutShort";
  string_set(a->grid.options.camera.download_path, text(payload));
  a->grid.options.transfer_size = 65536;
  const std::string bytes = pattern(size_t(1) << 20, 5);
  bool listening = true;
  for (int i = 0; listening; ++i) {
    gridphoto_t* q = served("kill-" + std::to_string(i), "kill.mov", bytes, false, bytes.size());
    string_set(q->photo.hash, text(""));  // no hash: each comes again, under a new name
    uint64_t seen = 0;
    ASSERT_TRUE(run(q, [&] {
      if (!listening || q->transfer_offset == seen) return;
      seen = q->transfer_offset;
      listening = tltest::child_step_done();
    }));
  }
}

// Killed at varied moments while a video's chunks are written: the folder
// holds whole videos under their names and at most the temporaries the kills
// left, which no writer holds any more (the start's cleaning takes them).
TEST_F(GridTransfer, AKilledTransferLeavesNoPhotoCutShort) {
  const std::string bytes = pattern(size_t(1) << 20, 5);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    // 16 chunks a video: killed in the first, the second or between them.
    const int chunks = 1 + round * 3;
    ASSERT_EQ(tltest::kill_child_after("GridTransferChild.StreamsUntilKilled", dir_a, chunks, (round % 4) / 4.0),
              chunks);
    for (const std::string& n : names_in(dir_a)) {
      if (filesys_is_temp_name(n.c_str()))
        EXPECT_FALSE(is_held(dir_a + "/" + n)) << n;
      else
        EXPECT_TRUE(tltest::read_file(dir_a + "/" + n) == bytes) << n << " is cut short";
    }
  }
  EXPECT_FALSE(temps_in(dir_a).empty()) << "a kill landed mid-transfer";
  EXPECT_TRUE(filesys_exists(text(dir_a + "/kill.mov"))) << "a video was whole before a kill";
}

// Chunks that do not add up to the recorded size fail the transfer, and so
// does a serving computer that may not serve the file; nothing is saved.
TEST_F(GridTransfer, TransfersEndOnlyAtTheRecordedSizeAndServingIsConfined) {
  struct row_t {
    const char* name;
    size_t served;
    uint64_t recorded;
    bool is_image;
    int refuse;  // 0 none, 1 owner has not saved it, 2 the file lies outside the folders, 3 it is gone
    const char* line;
  };
  const row_t rows[] = {
      {"short.jpg", 5000, 6000, true, 0, "photo transfer ended at 5000 of 6000 bytes"},
      {"short.mov", 5000, 6000, false, 0, "photo transfer ended at 5000 of 6000 bytes"},
      {"long.jpg", 7000, 6000, true, 0, "exceeds the recorded size"},
      {"long.mov", 7000, 6000, false, 0, "exceeds the recorded size"},
      {"unsaved.jpg", 5000, 5000, true, 1, "transfer request for photo that is not downloaded"},
      {"outside.jpg", 5000, 5000, true, 2, "transfer request for photo outside the photo folders"},
      {"gone.mov", 5000, 5000, false, 3, "failed to load photo contents from: "},
  };
  a->grid.options.transfer_size = 4096;
  unsigned seed = 20;
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    gridphoto_t* q = served(std::string("k-") + r.name, r.name, pattern(r.served, seed++), r.is_image, r.recorded);
    gridphoto_t* p = grid_find_photo(b->grid, text(std::string("k-") + r.name), false);
    if (r.refuse == 1) p->is_saved = false;
    if (r.refuse == 2) {
      const std::string elsewhere = tltest::make_temp_dir(std::string("elsewhere_") + r.name);
      tltest::write_file(elsewhere + "/" + r.name, pattern(r.served, seed));
      filename_set(p->photo.file, (elsewhere + "/" + r.name).c_str());
    }
    if (r.refuse == 3) filesys_delete(p->photo.file);
    tltest::log_capture log;
    const size_t before = requests();
    ASSERT_TRUE(run(q));
    // A refusal may pass (the owner saves the photo later): it is tried a
    // few times, then given up.
    if (r.refuse) {
      EXPECT_EQ(requests() - before, 5u);
    }
    EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_None);
    EXPECT_TRUE(q->transfer_given_up);
    EXPECT_FALSE(q->is_saved);
    EXPECT_TRUE(log.contains(r.line));
    EXPECT_TRUE(log.contains(std::string("photo transfer failed for: ") + r.name));
    EXPECT_FALSE(filesys_exists(text(dir_a + "/" + r.name))) << "no partial file stays";
    EXPECT_TRUE(net.pump_until([&] { return temps_in(dir_a).empty(); })) << "nor its temporary";
  }
  // The owner neither lists the photo nor keeps a record of it: its refusal
  // says the photo is gone there, and the transfer ends at once.
  gridphoto_t* q = grid_find_photo(a->grid, text("k-unknown.jpg"), true);
  gridnode_link_photo(*a->node_of(*b), q);
  q->photo.location = PHOTOLOCATION_LocalDisk;
  string_set(q->photo.computed_name, text("unknown.jpg"));
  string_set(q->photo.name, text("unknown.jpg"));
  q->photo.file_size = 5000;
  q->photo.is_image = true;
  tltest::log_capture log;
  const size_t before = requests();
  ASSERT_TRUE(run(q)) << "the transfer ends";
  EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_None);
  EXPECT_EQ(requests() - before, 1u) << "asked once";
  EXPECT_TRUE(log.contains("photo transfer ended: the photo was deleted on its owner 127.0.0.3 (): unknown.jpg"));
  EXPECT_FALSE(log.contains("could not be transferred"));
  EXPECT_EQ(a->node_of(*b)->transfers_failed, 7u) << "the rows above only";
  EXPECT_TRUE(array_is_empty(a->grid.pending_transfers));
}

// Refused up front or ignored: a file that 32-bit offsets cannot carry, a
// chunk from a node that does not own the photo, a chunk size of 0.
TEST_F(GridTransfer, HugeFilesForeignRepliesAndAZeroChunkSize) {
  a->grid.options.transfer_size = 52428800;
  gridphoto_t* huge = served("huge", "huge.mov", pattern(100, 1), false, uint64_t(1) << 32);
  {
    tltest::log_capture log;
    const size_t before = requests();
    ASSERT_TRUE(run(huge));
    EXPECT_EQ(requests(), before);
    EXPECT_TRUE(log.contains("is more than a transfer carries: huge.mov"));
  }
  // A third node's chunk for a running transfer changes nothing.
  gridtest::testgrid_t& c = net.add("127.0.0.4", 0);
  net.join(*a, c);
  ASSERT_TRUE(net.pump_until([&] { return a->node_of(c)->status == GRIDNODESTATUS_Ready; }));
  gridphoto_t* q = served("foreign", "foreign.jpg", pattern(3000, 2), true, 3000);
  q->transfer_status = GRIDTRANSFERSTATUS_InProgress;
  q->transfer_offset = 0;
  message_t chunk = chunk_reply("foreign", pattern(3000, 3));
  {
    tltest::log_capture log;
    gridtransfer_handle_reply(a->grid, q, *a->node_of(c), chunk.get());
    EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_InProgress);
    EXPECT_EQ(q->transfer_offset, 0u);
    EXPECT_TRUE(log.contains("ignoring photo transfer reply from 127.0.0.4"));
  }
  // The owner's own chunk, longer than asked, fails the transfer.
  a->grid.options.transfer_size = 1000;
  {
    tltest::log_capture log;
    gridtransfer_handle_reply(a->grid, q, *a->node_of(*b), chunk.get());
    EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_None);
    EXPECT_TRUE(log.contains("photo transfer chunk of 3000 bytes at 0 exceeds the size asked"));
  }
  // A name that leaves the download folder is never written.
  {
    gridphoto_t* out = served("escape", "escape.jpg", pattern(3000, 4), true, 3000);
    string_set(out->photo.computed_name, text("../../x.jpg"));
    tltest::log_capture log;
    ASSERT_TRUE(run(out));
    EXPECT_FALSE(out->is_saved);
    EXPECT_FALSE(filesys_exists(text(dir_a + "/../../x.jpg")));
    EXPECT_TRUE(log.contains("failed to save locally"));
  }
  a->grid.options.transfer_size = 0;
  tltest::log_capture log;
  EXPECT_EQ(gridtransfer_chunk_size(a->grid), 1u);
  EXPECT_TRUE(log.contains("photo transfer chunk size 0 clamped to 1"));
  a->grid.options.transfer_size = GRIDTRANSFER_MAX_CHUNK_BYTES + 1;
  EXPECT_EQ(gridtransfer_chunk_size(a->grid), GRIDTRANSFER_MAX_CHUNK_BYTES);
}

// At most max_transfers start in one pass; a detached owner's running
// transfers go back to the queue and start again from 0.
TEST_F(GridTransfer, StartsAreCappedAndADetachResetsToTheQueue) {
  a->grid.options.transfer_size = 1000;
  a->grid.options.max_transfers = 4;
  a_to_b->deliver = false;  // the owner never answers
  std::vector<gridphoto_t*> qs;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "q" + std::to_string(i) + ".mov";
    qs.push_back(served("key" + name, name, pattern(5000, unsigned(40 + i)), false, 5000));
    gridtransfer_add_pending(a->grid, qs.back());
  }
  gridtransfer_update_pending(a->grid);
  int running = 0;
  for (gridphoto_t* q : qs) running += q->transfer_status == GRIDTRANSFERSTATUS_InProgress ? 1 : 0;
  EXPECT_EQ(running, 4);
  gridtransfer_update_pending(a->grid);
  running = 0;
  for (gridphoto_t* q : qs) running += q->transfer_status == GRIDTRANSFERSTATUS_InProgress ? 1 : 0;
  EXPECT_EQ(running, 4) << "running transfers count against the cap";
  tltest::log_capture log;
  gridnode_detach(*a->node_of(*b));
  EXPECT_TRUE(log.contains("interrupted 4 pending photo transfers"));
  for (gridphoto_t* q : qs) {
    EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_IsPending);
    EXPECT_EQ(q->transfer_offset, 0u);
  }
  // The owner answers again: every transfer starts over from 0 and completes.
  a_to_b->deliver = true;
  const size_t sent_before = a_to_b->sent.size();
  gridnode_attach(*a_to_b->node, text("tcp://127.0.0.3:5555"), 0, gridtest::wire_send, nullptr, a_to_b);
  ASSERT_TRUE(net.pump_until([&] {
    gridtransfer_update_pending(a->grid);
    for (gridphoto_t* q : qs)
      if (q->transfer_status != GRIDTRANSFERSTATUS_Complete) return false;
    return true;
  }));
  for (size_t i = 0; i < qs.size(); ++i)
    EXPECT_TRUE(tltest::read_file(dir_a + "/q" + std::to_string(i) + ".mov") == pattern(5000, unsigned(40 + i))) << i;
  std::vector<std::string> first_asked;
  for (size_t i = sent_before; i < a_to_b->sent.size(); ++i) {
    const message_t& m = a_to_b->sent[i];
    if (msg_id(m.get()) != GRIDMSG_TransferPhoto || msg_type(m.get()) != MSGTYPE_Request) continue;
    const std::string key = gridtest::str_field(m.data(), CAMERAFIELD_PhotoKey);
    if (std::find(first_asked.begin(), first_asked.end(), key) != first_asked.end()) continue;
    first_asked.push_back(key);
    unsigned offset = 99;
    msgdata_get(m.data(), nullptr, GRIDFIELD_TransferOffset, offset);
    EXPECT_EQ(offset, 0u) << key;
  }
  EXPECT_EQ(first_asked.size(), qs.size());
  gridtransfer_update_pending(a->grid);
  EXPECT_TRUE(array_is_empty(a->grid.pending_transfers));
}

TEST_F(GridTransfer, CancelEmptiesTheQueue) {
  a->grid.options.transfer_size = 1000;
  a_to_b->deliver = false;
  std::vector<gridphoto_t*> qs;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "c" + std::to_string(i) + ".mov";
    qs.push_back(served("key" + name, name, pattern(5000, unsigned(60 + i)), false, 5000));
    gridtransfer_add_pending(a->grid, qs.back());
  }
  gridtransfer_update_pending(a->grid);
  tltest::log_capture log;
  gridtransfer_cancel_pending(a->grid);
  EXPECT_TRUE(log.contains("cancelled 3 pending photo transfers"));
  EXPECT_TRUE(array_is_empty(a->grid.pending_transfers));
  for (size_t i = 0; i < qs.size(); ++i) {
    EXPECT_EQ(qs[i]->transfer_status, GRIDTRANSFERSTATUS_None);
    EXPECT_FALSE(filesys_exists(text(dir_a + "/c" + std::to_string(i) + ".mov"))) << "no partial file stays";
  }
  EXPECT_TRUE(net.pump_until([&] { return names_in(dir_a).empty(); })) << "nor a temporary";
}

// A photo this computer pulls is queued whenever its owner names it saved,
// also when nothing of it changed (a transfer that did not bring it, a
// restart of either side); one the user cancelled is not.
TEST_F(GridTransfer, APhotoIsPulledWheneverItsOwnerNamesItUnlessCancelled) {
  a->grid.options.transfer_mode = GRIDTRANSFERMODE_All;
  const std::string bytes = pattern(3000, 95);
  gridphoto_t* q = served("k-again.jpg", "again.jpg", bytes, true, 3000);
  gridphoto_t* kept = served("k-kept.jpg", "kept.jpg", pattern(3000, 96), true, 3000);
  gridtransfer_add_pending(a->grid, kept);
  gridtransfer_cancel_pending(a->grid);
  for (const char* key : {"k-again.jpg", "k-kept.jpg"})
    gridtask_photo_updated(b->grid, grid_find_photo(b->grid, text(key), false), true);
  ASSERT_TRUE(net.pump_until([&] {
    gridtransfer_update_pending(a->grid);
    return q->transfer_status == GRIDTRANSFERSTATUS_Complete;
  }));
  EXPECT_EQ(tltest::read_file(dir_a + "/again.jpg"), bytes);
  net.settle();
  EXPECT_EQ(kept->transfer_status, GRIDTRANSFERSTATUS_None) << "cancelled by the user";
  EXPECT_FALSE(filesys_exists(text(dir_a + "/kept.jpg")));
}

// The owner answers a chunk request for another photo, then stops answering:
// at the node timeout the transfer goes back to the queue, its temporary
// freed, and once the owner answers again it starts over from 0 and the
// photo arrives, once.
TEST_F(GridTransfer, AChunkThatNeverComesIsAskedForAgainAndThePhotoArrivesOnce) {
  a->grid.options.transfer_size = 1000;
  a_to_b->deliver = false;
  const std::string bytes = pattern(5000, 70);
  gridphoto_t* q = served("key-late.mov", "late.mov", bytes, false, 5000);
  served("key-other.mov", "other.mov", pattern(5000, 71), false, 5000);
  gridtransfer_add_pending(a->grid, q);
  gridtransfer_update_pending(a->grid);
  ASSERT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_InProgress);
  EXPECT_FALSE(filesys_exists(text(dir_a + "/late.mov"))) << "the name waits for the whole photo";
  ASSERT_EQ(temps_in(dir_a).size(), 1u);
  const std::vector<message_t> asked = a_to_b->of(MSGTYPE_Request, GRIDMSG_TransferPhoto);
  ASSERT_FALSE(asked.empty());
  message_t answer = chunk_reply("key-other.mov", pattern(1000, 72));
  answer.get()->seq_num = msg_seq_num(asked.back().get());
  answer.get()->user_id = msg_user_id(asked.back().get());
  answer.get()->dst_session = msg_src_session(asked.back().get());
  gridnode_t* owner = a->node_of(*b);
  ASSERT_TRUE(msgsocket_inject(owner->msgsocket, msgnode_id(a->grid.grid_msgnode), answer.get()));
  net.settle();
  EXPECT_TRUE(array_is_empty(owner->outstanding)) << "the request was answered";
  EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_InProgress);
  {
    tltest::log_capture log;
    clock_ms += (a->grid.options.camera.node_timeout + 1) * 1000;
    time_set_test_offset(time_compute_ticks(clock_ms, TIMEUNIT_Milliseconds), 0);
    gridtransfer_update_pending(a->grid);
    EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_IsPending) << "back in the queue";
    EXPECT_EQ(q->transfer_offset, 0u);
    EXPECT_TRUE(log.contains("no photo transfer chunk at 0 from 127.0.0.3 within 20 s: late.mov"));
    EXPECT_TRUE(log.contains("photo transfer stopped short, tried again in 1 s: late.mov"));
    EXPECT_EQ(a->grid.status.transfers_active, 0u);
    EXPECT_EQ(owner->transfers_waiting, 1u) << "the node row tells it";
    EXPECT_TRUE(net.pump_until([&] { return names_in(dir_a).empty(); })) << "no partial file stays";
  }
  // Its wait first: nothing is asked before it is over.
  const size_t before = requests();
  gridtransfer_update_pending(a->grid);
  EXPECT_EQ(requests(), before);
  a_to_b->deliver = true;
  ASSERT_TRUE(net.pump_until([&] {
    skip_wait(q);
    gridtransfer_update_pending(a->grid);
    return q->transfer_status == GRIDTRANSFERSTATUS_Complete;
  }));
  net.settle();
  gridtransfer_update_pending(a->grid);
  EXPECT_EQ(tltest::read_file(dir_a + "/late.mov"), bytes);
  EXPECT_EQ(names_in(dir_a), std::vector<std::string>{"late.mov"}) << "once";
  EXPECT_EQ(owner->transfers_waiting, 0u);
  EXPECT_TRUE(array_is_empty(a->grid.pending_transfers));
}

// The owner has not saved the photo yet: its refusals are tried again, each
// after a longer wait, and once it has the file the photo comes. A photo
// deleted there ends, said as deleted, and the node row counts no failure.
TEST_F(GridTransfer, AnOwnerThatIsNotReadyYetIsAskedAgainAndADeletedPhotoEnds) {
  a->grid.options.transfer_size = 4096;
  const std::string bytes = pattern(6000, 80);
  gridphoto_t* q = served("k-soon.jpg", "soon.jpg", bytes, true, 6000);
  gridphoto_t* p = grid_find_photo(b->grid, text("k-soon.jpg"), false);
  p->is_saved = false;
  tltest::log_capture log;
  ASSERT_TRUE(run(q, [&] {
    if (q->transfer_refusals >= 2) p->is_saved = true;
  }));
  EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_Complete);
  EXPECT_EQ(tltest::read_file(dir_a + "/soon.jpg"), bytes);
  EXPECT_TRUE(log.contains("photo transfer refused by 127.0.0.3: soon.jpg"));
  EXPECT_TRUE(log.contains("photo transfer stopped short, tried again in 1 s: soon.jpg"));
  EXPECT_TRUE(log.contains("photo transfer stopped short, tried again in 2 s: soon.jpg")) << "each wait is longer";
  EXPECT_EQ(q->transfer_tries, 0u) << "counted afresh after success";

  gridphoto_t* gone = served("k-gone.jpg", "gone.jpg", pattern(6000, 81), true, 6000);
  grid_find_photo(b->grid, text("k-gone.jpg"), false)->is_saved = false;
  gridnode_t* owner = a->node_of(*b);
  tltest::log_capture log2;
  gridtransfer_add_pending(a->grid, gone);
  ASSERT_TRUE(net.pump_until([&] {
    skip_wait(gone);
    gridtransfer_update_pending(a->grid);
    if (gone->transfer_refusals >= 1) gone->photo.location = PHOTOLOCATION_Deleted;
    return gone->transfer_status == GRIDTRANSFERSTATUS_None;
  }));
  // Said as deleted, not as a photo that could not come.
  EXPECT_TRUE(log2.contains("photo transfer ended: the photo was deleted on its owner 127.0.0.3 (): gone.jpg"));
  EXPECT_FALSE(log2.contains("could not be transferred"));
  EXPECT_EQ(owner->transfers_failed, 0u);
  // Named again by its owner, it is queued again.
  gone->photo.location = PHOTOLOCATION_LocalDisk;
  gridtransfer_add_pending(a->grid, gone);
  EXPECT_EQ(gone->transfer_status, GRIDTRANSFERSTATUS_IsPending);
}

// The owner starts again (its grid made afresh, its session empty, only its
// data folder's record files left): every photo its records keep and whose
// file is still its own comes, in memory or streamed; one whose record is
// gone or whose file is another's ends at its first refusal, said as deleted.
TEST_F(GridTransfer, ARestartedOwnerServesThePhotosItsRecordsKeep) {
  const std::string records = tltest::make_temp_dir("transfer_records");
  b->grid.options.persist_photos = true;
  dirname_set(b->grid.photo_dir, text(records));
  a->grid.options.transfer_size = 4096;
  struct row_t {
    const char* name;
    bool is_image;
    int change;  // 0 none, 1 its record removed, 2 its file now holds other bytes
  };
  const row_t rows[] = {
      {"kept.jpg", true, 0},     {"kept.mov", false, 0},     {"unrecorded.jpg", true, 1},
      {"replaced.jpg", true, 2}, {"replaced.mov", false, 2},
  };
  std::vector<gridphoto_t*> taken;
  unsigned seed = 90;
  for (const row_t& r : rows) {
    const std::string bytes = pattern(10000, seed++);
    gridphoto_t* q = served(std::string("k-") + r.name, r.name, bytes, r.is_image, bytes.size());
    gridphoto_t* p = grid_find_photo(b->grid, text(std::string("k-") + r.name), false);
    string_set(p->photo.hash, q->photo.hash);
    if (!r.is_image) string_set(q->photo.hash, "");
    if (!r.is_image) string_set(p->photo.hash, "");
    p->photo.file_digest = compute_photo_digest(buffer_make(bytes.data(), bytes.size()));
    grid_persist(b->grid, p);
    taken.push_back(q);
  }
  // The owner's run ends; a new one starts from its data folder.
  gridnode_detach(*a->node_of(*b));
  net.shutdown(*b);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string path = dir_b + "/" + rows[i].name;
    if (rows[i].change == 1) {
      ASSERT_TRUE(filesys_delete(text(records + "/k-" + rows[i].name + ".json")));
    }
    if (rows[i].change == 2) tltest::write_file(path, pattern(10000, 200 + unsigned(i)));
  }
  gridtest::testgrid_t& b2 = net.add("127.0.0.3", 0);
  string_set(b2.grid.options.camera.download_path, text(dir_b));
  dirname_set(b2.grid.photo_dir, text(records));
  EXPECT_TRUE(array_is_empty(b2.grid.photos)) << "no Restore";
  net.join(*a, b2);
  ASSERT_TRUE(net.pump_until([&] {
    return a->node_of(b2)->status == GRIDNODESTATUS_Ready && b2.node_of(*a)->status == GRIDNODESTATUS_Ready;
  }));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const row_t& r = rows[i];
    SCOPED_TRACE(r.name);
    gridphoto_t* q = taken[i];
    tltest::log_capture log;
    ASSERT_TRUE(run(q));
    if (r.change == 0) {
      EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_Complete);
      EXPECT_EQ(tltest::read_file(dir_a + "/" + r.name), pattern(10000, 90 + unsigned(i)));
    } else {
      EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_None);
      EXPECT_TRUE(log.contains(std::string("photo transfer ended: the photo was deleted on its owner 127.0.0.3 (): ") +
                               r.name));
      EXPECT_FALSE(log.contains("photo transfer refused by")) << "no try again";
      EXPECT_FALSE(filesys_exists(text(dir_a + "/" + r.name)));
    }
  }
  EXPECT_TRUE(array_is_empty(b2.grid.photos)) << "serving lists nothing in the session";
  EXPECT_EQ(a->node_of(b2)->transfers_failed, 0u);
  // The records and the files the owner keeps are as they were.
  EXPECT_TRUE(filesys_exists(text(records + "/k-kept.jpg.json")));
  EXPECT_TRUE(filesys_exists(text(dir_b + "/replaced.jpg")));
}

// The link stalls mid-photo: the try that stopped short keeps the chunks
// that arrived whole, the next goes on from there with a smaller chunk, and
// the earlier try's answer that comes late is ignored; the photo arrives
// whole and once, in memory or streamed.
TEST_F(GridTransfer, AStalledLinkGoesOnFromTheLastWholeChunk) {
  constexpr uint32_t chunk = 1 << 20;
  a->grid.options.transfer_size = chunk;
  gridtest::link_t* b_to_a = net.link(*b, *a);
  for (const char* name : {"stall.jpg", "stall.mov"}) {
    SCOPED_TRACE(name);
    const std::string bytes = pattern(3 * chunk - 1000, unsigned(std::strlen(name)));
    gridphoto_t* q = served(std::string("k-") + name, name, bytes, std::string(name).find(".jpg") != std::string::npos,
                            bytes.size());
    tltest::log_capture log;
    gridtransfer_add_pending(a->grid, q);
    ASSERT_TRUE(net.pump_until([&] {
      gridtransfer_update_pending(a->grid);
      return q->transfer_offset >= chunk;
    }));
    // The owner's answers stop reaching this computer; the one on its way is held.
    b_to_a->deliver = false;
    const size_t cut = b_to_a->sent.size();
    const auto chunks_since = [&](size_t from, size_t to) {
      std::vector<size_t> out;
      for (size_t i = from; i < to; ++i)
        if (msg_id(b_to_a->sent[i].get()) == GRIDMSG_TransferPhoto && msg_type(b_to_a->sent[i].get()) == MSGTYPE_Reply)
          out.push_back(i);
      return out;
    };
    ASSERT_TRUE(net.pump_until([&] { return !chunks_since(cut, b_to_a->sent.size()).empty(); }));
    const uint64_t kept = q->transfer_offset;
    EXPECT_EQ(kept, chunk);
    // Long before the node timeout, on a busy machine too, the file worker
    // has written what arrived: only a write that is back is kept.
    ASSERT_TRUE(net.pump_until([&] { return q->transfer_jobs == 0; }));
    clock_ms += (a->grid.options.camera.node_timeout + 1) * 1000;
    time_set_test_offset(time_compute_ticks(clock_ms, TIMEUNIT_Milliseconds), 0);
    ASSERT_TRUE(net.pump_until([&] {
      gridtransfer_update_pending(a->grid);
      return q->transfer_status == GRIDTRANSFERSTATUS_IsPending;
    }));
    EXPECT_EQ(q->transfer_offset, kept) << "what arrived whole stays";
    b_to_a->deliver = true;
    const size_t restored = b_to_a->sent.size();
    const size_t asked_before = a_to_b->sent.size();
    ASSERT_TRUE(net.pump_until([&] {
      skip_wait(q);
      gridtransfer_update_pending(a->grid);
      return q->transfer_offset > kept || q->transfer_status != GRIDTRANSFERSTATUS_InProgress;
    }));
    EXPECT_TRUE(log.contains(std::string("resumed photo network transfer at 1048576 of ") +
                             std::to_string(bytes.size()) + " bytes for: " + name));
    // The next try's first request: from the kept offset, half the chunk.
    bool seen = false;
    for (size_t i = asked_before; i < a_to_b->sent.size() && !seen; ++i) {
      const message_t& m = a_to_b->sent[i];
      if (msg_id(m.get()) != GRIDMSG_TransferPhoto || msg_type(m.get()) != MSGTYPE_Request) continue;
      unsigned offset = 0, size = 0;
      msgdata_get(m.data(), nullptr, GRIDFIELD_TransferOffset, offset);
      msgdata_get(m.data(), nullptr, GRIDFIELD_TransferSize, size);
      EXPECT_EQ(offset, kept);
      EXPECT_EQ(size, chunk / 2);
      seen = true;
    }
    EXPECT_TRUE(seen);
    // The earlier try's answer comes now, late: it is not the chunk awaited.
    for (size_t i : chunks_since(cut, restored)) b_to_a->queue.push_back(gridtest::copy_of(b_to_a->sent[i].get()));
    ASSERT_TRUE(net.pump_until([&] {
      skip_wait(q);
      gridtransfer_update_pending(a->grid);
      return q->transfer_status == GRIDTRANSFERSTATUS_Complete || q->transfer_status == GRIDTRANSFERSTATUS_None;
    }));
    net.settle();
    gridtransfer_update_pending(a->grid);
    EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_Complete);
    EXPECT_TRUE(tltest::read_file(dir_a + "/" + name) == bytes);
    EXPECT_FALSE(log.contains("offset mismatch"));
    EXPECT_FALSE(log.contains("photo transfer failed"));
  }
  EXPECT_EQ(names_in(dir_a), (std::vector<std::string>{"stall.jpg", "stall.mov"})) << "each once, no temporary left";
}

// A photo's first chunk is asked at what its owner's link carried lately:
// of an owner not seen yet a modest size (a slow link is not asked at once
// more than it carries in the timeout), of one whose link carried a chunk
// quickly the options' size, of one whose last chunk never came the modest
// size again; over loopback the next chunk is the options' size. The chunk
// of a try that stopped short, come while the photo waits for its next try,
// is taken and not asked again.
TEST_F(GridTransfer, AFirstChunkAsksWhatTheOwnersLinkCarried) {
  constexpr uint32_t most = 8 << 20;
  constexpr uint32_t photo = 3 << 20;
  a->grid.options.transfer_size = most;
  // A quarter of it carries the options' size over loopback many times over, however loaded the machine.
  a->grid.options.camera.node_timeout = 120;
  const uint64_t timeout_ms = uint64_t(a->grid.options.camera.node_timeout) * 1000;
  gridtest::link_t* b_to_a = net.link(*b, *a);
  // The chunk requests for a photo, in order: offset and size.
  const auto asked = [&](const std::string& key) {
    std::vector<std::pair<unsigned, unsigned>> out;
    for (const message_t& m : a_to_b->of(MSGTYPE_Request, GRIDMSG_TransferPhoto)) {
      string_scope k;
      unsigned offset = 0, size = 0;
      if (!msgdata_getref(m.data(), nullptr, CAMERAFIELD_PhotoKey, k.get()) || gridtest::s(k) != key) continue;
      msgdata_get(m.data(), nullptr, GRIDFIELD_TransferOffset, offset);
      msgdata_get(m.data(), nullptr, GRIDFIELD_TransferSize, size);
      out.emplace_back(offset, size);
    }
    return out;
  };
  struct row_t {
    const char* name;
    bool stall;          // the owner's answer is held until the chunk is overdue
    uint64_t first_min;  // the first chunk's size, within
    uint64_t first_max;
    uint64_t second;  // the next chunk's size, once the first came over loopback
  };
  const row_t rows[] = {
      {"unknown.jpg", false, 1 << 20, 1 << 20, most},
      {"fast.jpg", true, most, most, 0},
      // Its last chunk not come within the timeout: the link is not known any more.
      {"stalled.jpg", false, 1 << 20, 1 << 20, most},
  };
  unsigned seed = 90;
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string key = std::string("k-") + r.name;
    const std::string bytes = pattern(photo, seed++);
    gridphoto_t* q = served(key, r.name, bytes, true, bytes.size());
    tltest::log_capture log;
    b_to_a->deliver = !r.stall;
    const size_t held = b_to_a->sent.size();
    gridtransfer_add_pending(a->grid, q);
    gridtransfer_update_pending(a->grid);
    ASSERT_FALSE(asked(key).empty());
    EXPECT_GE(asked(key)[0].second, r.first_min);
    EXPECT_LE(asked(key)[0].second, r.first_max);
    if (r.stall) {
      ASSERT_TRUE(net.pump_until([&] { return b_to_a->sent.size() > held; })) << "the owner answered";
      clock_ms += int64_t(timeout_ms) + 1000;
      time_set_test_offset(time_compute_ticks(clock_ms, TIMEUNIT_Milliseconds), 0);
      gridtransfer_update_pending(a->grid);
      ASSERT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_IsPending);
      EXPECT_TRUE(log.contains("no photo transfer chunk at 0 from 127.0.0.3"));
      b_to_a->deliver = true;
      for (size_t i = held; i < b_to_a->sent.size(); ++i)
        b_to_a->queue.push_back(gridtest::copy_of(b_to_a->sent[i].get()));
    }
    ASSERT_TRUE(net.pump_until([&] {
      gridtransfer_update_pending(a->grid);
      return q->transfer_status == GRIDTRANSFERSTATUS_Complete || q->transfer_status == GRIDTRANSFERSTATUS_None;
    }));
    net.settle();
    gridtransfer_update_pending(a->grid);
    EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_Complete);
    EXPECT_TRUE(tltest::read_file(dir_a + "/" + r.name) == bytes);
    if (r.second > 0) {
      ASSERT_GE(asked(key).size(), 2u);
      EXPECT_EQ(asked(key)[1], std::make_pair(unsigned(r.first_max), unsigned(r.second)));
    }
    if (r.stall) {
      EXPECT_EQ(asked(key).size(), 1u) << "the late chunk was not asked again";
      EXPECT_TRUE(log.contains("took a late photo transfer chunk of 3145728 bytes at 0: " + std::string(r.name)));
    }
  }
}

// Every computer names its photos alike: each pulled photo takes the next
// free suffix, named from the hashes the records keep of the files here,
// not from reading them; a file here no record knows is read once, and is
// the only one worth a word.
TEST_F(GridTransfer, SameNamesFromManyComputersAreToldByTheRecords) {
  a->grid.options.transfer_size = 52428800;
  std::vector<gridtest::testgrid_t*> owners{b};
  std::vector<std::string> dirs{dir_b};
  for (const char* address : {"127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
    owners.push_back(&net.add(address, 0));
    dirs.push_back(tltest::make_temp_dir(std::string("transfer_") + address));
    string_set(owners.back()->grid.options.camera.download_path, text(dirs.back()));
    net.join(*a, *owners.back());
  }
  ASSERT_TRUE(net.pump_until([&] {
    for (gridtest::testgrid_t* o : owners)
      if (a->node_of(*o)->status != GRIDNODESTATUS_Ready || o->node_of(*a)->status != GRIDNODESTATUS_Ready)
        return false;
    return true;
  }));
  // A file of that name lies here already, of no record.
  tltest::write_file(dir_a + "/VLP_1.jpg", pattern(4000, 300));
  std::vector<std::string> expected{"VLP_1.jpg"};
  for (size_t i = 0; i < owners.size(); ++i) {
    SCOPED_TRACE(owners[i]->address);
    const std::string bytes = pattern(4000, 301 + unsigned(i));
    const std::string path = dirs[i] + "/VLP_1.jpg";
    tltest::write_file(path, bytes);
    const std::string key = "k" + std::to_string(i);
    gridphoto_t* p = grid_find_photo(owners[i]->grid, text(key), true);
    gridnode_link_photo(*grid_local_node(owners[i]->grid), p);
    p->photo.location = PHOTOLOCATION_LocalDisk;
    string_set(p->photo.computed_name, text("VLP_1.jpg"));
    filename_set(p->photo.file, path.c_str());
    p->photo.file_size = bytes.size();
    p->photo.is_image = true;
    p->is_saved = true;
    gridphoto_t* q = grid_find_photo(a->grid, text(key), true);
    gridnode_link_photo(*a->node_of(*owners[i]), q);
    q->photo.location = PHOTOLOCATION_LocalDisk;
    string_set(q->photo.computed_name, text("VLP_1.jpg"));
    string_set(q->photo.name, text("VLP_1.jpg"));
    string_set(q->photo.hash, text(hash_of(path)));
    q->photo.file_size = bytes.size();
    q->photo.is_image = true;
    tltest::log_capture log;
    ASSERT_TRUE(run(q));
    EXPECT_EQ(q->transfer_status, GRIDTRANSFERSTATUS_Complete);
    const std::string saved = "VLP_1_" + std::to_string(i + 1) + ".jpg";
    EXPECT_EQ(tltest::read_file(dir_a + "/" + saved), bytes);
    expected.push_back(saved);
    // The save hashes the bytes it writes; naming read only the file no record knows, and only the first time.
    EXPECT_EQ(log.count("computed hash in "), i == 0 ? 2u : 1u);
    EXPECT_EQ(log.contains("photo exists locally but with different hash"), i == 0);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir_a), expected);
  // A file changed since its record saw it is read again, and its photo comes anew.
  gridphoto_t* again = grid_find_photo(a->grid, text("k1"), false);
  tltest::write_file(dir_a + "/VLP_1_2.jpg", pattern(4000, 999));
  again->is_saved = false;
  again->transfer_status = GRIDTRANSFERSTATUS_None;
  tltest::log_capture log;
  ASSERT_TRUE(run(again));
  EXPECT_EQ(again->transfer_status, GRIDTRANSFERSTATUS_Complete);
  EXPECT_EQ(tltest::read_file(dir_a + "/VLP_1_5.jpg"), pattern(4000, 302));
}
