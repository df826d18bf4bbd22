// Shared helpers of the camera record tests: scoped camera records, with the
// texts and messages of the core test support.
#pragma once

#include "msgtest.h"
#include "tl/camera/camera.h"
#include "tl/camera/cameracontext.h"
#include "tl/camera/camerametadata.h"
#include "tl/camera/cameraoptions.h"
#include "tl/camera/photo.h"
#include "tl/core/scoped.h"
#include "tltest.h"

namespace cameratest {

// The camera headers declare no scopes of their own yet.
using camera_scope = tl::scoped<tl::camera_t, tl::camera_init, tl::camera_term>;
using photo_scope = tl::scoped<tl::photo_t, tl::photo_init, tl::photo_term>;
using cameraoptions_scope = tl::scoped<tl::cameraoptions_t, tl::cameraoptions_init, tl::cameraoptions_term>;
using cameracontext_scope = tl::scoped<tl::cameracontext_t, tl::cameracontext_init, tl::cameracontext_term>;
using camerametadata_scope = tl::scoped<tl::camerametadata_t, tl::camerametadata_init, tl::camerametadata_term>;
using camerametadatarecord_scope =
    tl::scoped<tl::camerametadatarecord_t, tl::camerametadatarecord_init, tl::camerametadatarecord_term>;

using message = tltest::object_message;
using tltest::text;
inline std::string s(const tl::string_t& v) { return tltest::str(v); }

}  // namespace cameratest
