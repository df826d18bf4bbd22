#include "gui/model/modelformat.h"

#include <QByteArray>

#include "appcontext.h"
#include "tl/core/string.h"
#include "tl/core/time.h"

int64_t modelformat_clock(int64_t offset_ms, tl::string_t& out) {
  tl::datetime_t now;
  tl::datetime_init(now);
  tl::datetime_set_now(now);
  tl::datetime_add(now, offset_ms, tl::TIMEUNIT_Milliseconds);
  tl::string_setf(out, "%02u.%02u.%04u %02u:%02u:%02u", unsigned(now.day), unsigned(now.month), unsigned(now.year),
                  unsigned(now.hour), unsigned(now.minute), unsigned(now.second));
  const int64_t ms = tl::datetime_get(now, tl::TIMEUNIT_Milliseconds);
  tl::datetime_term(now);
  return ms;
}

bool modelformat_parse_whole(const QString& text, uint32_t maximum, uint32_t& out) {
  const QByteArray digits = text.trimmed().toUtf8();
  uint64_t value = 0;
  if (!tl::decimal_to_uint64(digits.constData(), size_t(digits.size()), value) || value > maximum) return false;
  out = uint32_t(value);
  return true;
}

QIcon modelformat_icon(resourceentry_t entry) {
  appcontext_scope ctx;
  const QIcon* icon = appcontext_resources(ctx)->entries[entry].icon;
  return icon ? *icon : QIcon();
}
