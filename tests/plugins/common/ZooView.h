#pragma once

#include <pluginterfaces/gui/iplugview.h>

#include <atomic>

/*  The smallest editor a host can open: it accepts an X11 parent window, reports a size and,
    when resizable, takes any size within its limits. Once attached it shows a child window of
    its own filled with `colour`, which the X server paints without any help from the plug-in,
    so a test can find the editor's pixels on the screen. No event loop is needed.
*/
namespace zoo
{
class View final : public Steinberg::IPlugView
{
public:
    View (int width, int height, bool resizable);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported (Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached (void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel (float) override                                  { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API onKeyDown (Steinberg::char16, Steinberg::int16, Steinberg::int16) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API onKeyUp (Steinberg::char16, Steinberg::int16, Steinberg::int16) override   { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API getSize (Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize (Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus (Steinberg::TBool) override                       { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API setFrame (Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint (Steinberg::ViewRect* rect) override;

    static constexpr int minimumSize = 100, maximumSize = 4000;

    /** The editor window's fill, as a 24-bit TrueColor pixel (0xRRGGBB). */
    static constexpr unsigned long colour = 0xd01f8c;

    ~View();

private:
    void closeWindow();

    std::atomic<Steinberg::uint32> refCount { 1 };
    int width, height;
    bool resizable;
    bool isAttached = false;
    void* display = nullptr;            // our own connection, so the host's is never touched
    unsigned long window = 0;
};
}
