#include "tl/core/msgtls.h"

namespace tl {

void msgtls_init(msgtls_t& m) { m.state = nullptr; }
void msgtls_term(msgtls_t& m) { m.state = nullptr; }

}  // namespace tl
