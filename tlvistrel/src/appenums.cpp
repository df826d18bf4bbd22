/*
 * Generates the tables and helper functions behind the application's message vocabularies and
 * enumerations from the X-macro lists in the header. The vocabularies also get message-bus name
 * maps, which take effect once appvocabularies_register has run; the plain enumerations need no
 * such call.
 */
#include "appenums.h"

#include "tl/core/string.h"

// Vocabulary ids have gaps and start above 0: validity is the listed ids,
// not the generic 0..Unknown range.
#define APP_VOCABULARY_DEFINE(lower, P, LIST) \
  const ::tl::string_t lower##_map[0 LIST(TL_ENUM_COUNT_, P)] = {LIST(TL_ENUM_NAME_, P)}; \
  TL_ENUM_DEFINE_FUNCS(lower, P, LIST, Plain) \
  bool lower##_is_valid(lower##_t value) { \
    for (size_t i = 0; i + 1 < lower##_desc.count; ++i) \
      if (lower##_desc.entries[i].value == value) return true; \
    return false; \
  }

// The generated validity test stops one entry short of the table's end, so Unknown must stay last
// in its list. For appmsg, 3000 and 3003 pass, while 3001 and 3004 fail.
APP_VOCABULARY_DEFINE(appmsg, APPMSG, APPMSG_LIST)
APP_VOCABULARY_DEFINE(appfield, APPFIELD, APPFIELD_LIST)
APP_VOCABULARY_DEFINE(barcodemsg, BARCODEMSG, BARCODEMSG_LIST)
APP_VOCABULARY_DEFINE(barcodefield, BARCODEFIELD, BARCODEFIELD_LIST)
APP_VOCABULARY_DEFINE(filemsg, FILEMSG, FILEMSG_LIST)
APP_VOCABULARY_DEFINE(filefield, FILEFIELD, FILEFIELD_LIST)
APP_VOCABULARY_DEFINE(imagemsg, IMAGEMSG, IMAGEMSG_LIST)
APP_VOCABULARY_DEFINE(imagefield, IMAGEFIELD, IMAGEFIELD_LIST)
APP_VOCABULARY_DEFINE(pythonmsg, PYTHONMSG, PYTHONMSG_LIST)
APP_VOCABULARY_DEFINE(pythonfield, PYTHONFIELD, PYTHONFIELD_LIST)

TL_MSGMAP_DEFINE(appmsg, msgid)
TL_MSGMAP_DEFINE(appfield, msgfield)
TL_MSGMAP_DEFINE(barcodemsg, msgid)
TL_MSGMAP_DEFINE(barcodefield, msgfield)
TL_MSGMAP_DEFINE(filemsg, msgid)
TL_MSGMAP_DEFINE(filefield, msgfield)
TL_MSGMAP_DEFINE(imagemsg, msgid)
TL_MSGMAP_DEFINE(imagefield, msgfield)
TL_MSGMAP_DEFINE(pythonmsg, msgid)
TL_MSGMAP_DEFINE(pythonfield, msgfield)

void appvocabularies_register() {
  // A vocabulary added above needs its calls here too, or dumps show no names for it.
  appfield_register_msgmap();
  appmsg_register_msgmap();
  barcodefield_register_msgmap();
  barcodemsg_register_msgmap();
  filefield_register_msgmap();
  filemsg_register_msgmap();
  imagefield_register_msgmap();
  imagemsg_register_msgmap();
  pythonfield_register_msgmap();
  pythonmsg_register_msgmap();
}

// These ids run from 0 without gaps, except updateflag, whose bits combine: 1 and 32 give 33,
// which is no listed value.
TL_ENUM_DEFINE(discoverymode, DISCOVERYMODE, DISCOVERYMODE_LIST, Plain)
TL_ENUM_DEFINE(gpufonttype, GPUFONTTYPE, GPUFONTTYPE_LIST, Plain)
TL_ENUM_DEFINE(networkstatus, NETWORKSTATUS, NETWORKSTATUS_LIST, Plain)
TL_ENUM_DEFINE(updateflag, UPDATEFLAG, UPDATEFLAG_LIST, Flag)

const ::tl::string_t scenewindowtype_map[8] = {TL_STATIC_STRING("Preview"),   TL_STATIC_STRING("Filmstrip"),
                                               TL_STATIC_STRING("Info"),      TL_STATIC_STRING("Loupe"),
                                               TL_STATIC_STRING("Live View"), TL_STATIC_STRING("Cameras"),
                                               TL_STATIC_STRING("Debug"),     TL_STATIC_STRING("Unknown")};
// Uses the table above, whose order must follow the list: id 4 is "Live View".
TL_ENUM_DEFINE_FUNCS(scenewindowtype, SCENEWINDOWTYPE, SCENEWINDOWTYPE_LIST, Plain)
bool scenewindowtype_is_valid(scenewindowtype_t value) { return tl::enum_is_valid(scenewindowtype_desc, value); }
