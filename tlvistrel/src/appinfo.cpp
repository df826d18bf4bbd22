#include "appinfo.h"

#include <atomic>

const appinfo_t vistrel4_appinfo = {
    TL_STATIC_STRING("v4.26"),
    TL_STATIC_STRING("Vistrel 4"),
    TL_STATIC_STRING("vistrel4"),
    TL_STATIC_STRING("Vistrel4"),
    TL_STATIC_STRING("Tarvello"),
    TL_STATIC_STRING("tarvello.example"),
    TL_STATIC_STRING(""),
    TL_STATIC_STRING("https://tarvello.example/vistrel4/docs"),
    TL_STATIC_STRING("mailto:feedback@tarvello.example"),
    TL_STATIC_STRING("vistrel4"),
    TL_STATIC_STRING("example.tarvello.vistrel4"),
    TL_STATIC_STRING(""),
    TL_STATIC_STRING(""),
    TL_STATIC_STRING(""),
    TL_STATIC_STRING("icons:/icons/svg/vistrel.svg"),
    TL_STATIC_STRING("icons:/icons/png/vistrel_128.png"),
    TL_STATIC_STRING("Tethered photography with many cameras."),
    TL_STATIC_STRING(":/images/vistrel_logo_700x145.png"),
};

namespace {
std::atomic<const appinfo_t*> g_appinfo{nullptr};
}

void appinfo_set(const appinfo_t& info) { g_appinfo.store(&info); }
const appinfo_t* appinfo_get() { return g_appinfo.load(); }
