// The product record: the constant texts that name and identify this build.
// main registers the one record before anything else; every other part of the
// program reads it through appinfo_get.
#pragma once

#include "tl/core/string.h"

struct appinfo_t {
  tl::string_t version;      // "v4.26"
  tl::string_t name;         // spaced, with major version: "Vistrel 4"
  tl::string_t lname;        // file prefix: "vistrel4"
  tl::string_t cname;        // CamelCase: "Vistrel4"
  tl::string_t maker;        // Qt organisation name
  tl::string_t domain;       // Qt organisation domain
  tl::string_t update_feed;  // given to the updater; empty: nothing is fetched
  tl::string_t docs_url;
  tl::string_t feedback_url;
  tl::string_t crash_database;  // given to the crash reporter
  tl::string_t bundle_id;       // printed by --version
  tl::string_t update_key;      // given to the updater; empty: nothing is verified or run
  tl::string_t qt_style;        // default Qt style sheet
  tl::string_t gpu_style;       // default GPU-display style (JSON)
  tl::string_t icon;
  tl::string_t icon_128;
  tl::string_t about_text;
  tl::string_t about_logo;
  tl::string_t support_url;    // the About box's link
  tl::string_t support_email;  // the error dialog's address
  tl::string_t download_url;   // the error dialog's latest-version link
};

// The record of this program.
extern const appinfo_t vistrel4_appinfo;

void appinfo_set(const appinfo_t& info);
// Null before appinfo_set.
const appinfo_t* appinfo_get();
