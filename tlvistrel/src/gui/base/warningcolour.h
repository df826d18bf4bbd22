// The desktop's one warning colour, orange: a camera command that failed on
// some cameras, cameras whose values disagree, a batch number out of step, a
// hint beside a field, a script in trouble.
#pragma once

// As a style sheet writes it; QColor(WARNING_COLOUR_NAME) for a colour.
constexpr const char* WARNING_COLOUR_NAME = "#f48120";
