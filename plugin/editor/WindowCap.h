#pragma once

namespace tesk::editor
{
/** The largest editor size on a display: its user area less a margin, never below the
    editor's minimum size. */
struct WindowCap
{
    int width = 0, height = 0;
};
}
