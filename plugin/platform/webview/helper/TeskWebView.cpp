/*  TeskWebView: shows one web page for Tesk, inside Tesk's own window, and runs Tesk's scripts
    in it.

    Tesk starts this program with the frame pipes on file descriptors 3 (frames from Tesk) and
    4 (frames to Tesk), its own process id after "--parent" and, after "--page-folder", the
    folder of the page that ships with Tesk, served as "tesk://page/" (ShippedPage.h). The page
    lives in a GtkPlug that Tesk embeds (XEmbed); the plug's window id is the first frame this
    program sends.

    A page that cannot load is reported to Tesk (which answers with a message to show in its
    place) instead of WebKit's own error page.

    Frames are handled strictly in arrival order. A load holds back every later frame until the
    page has finished loading (or failed, or loadWaitSeconds passed), so a script sent after a
    load sees the new page and its globals.
*/
#include "../ShippedPage.h"
#include "../WebViewProtocol.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <string>
#include <utility>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace protocol = tesk::webview::protocol;
using protocol::Kind;

namespace
{
constexpr int inputFd = 3;
constexpr int outputFd = 4;
constexpr guint loadWaitSeconds = 10;
constexpr off_t largestPageFile = 32 * 1024 * 1024;

WebKitWebView* view = nullptr;
protocol::FrameReader reader;
std::deque<protocol::Frame> waiting;
bool loading = false;
guint loadTimer = 0;
std::string pageFolder;     // resolved; empty when Tesk named none or it does not exist
std::string addressAsked;   // the address of the load under way, until it commits

void quitNow (int code)
{
    // Tesk treats the end of the pipe as this program's end; nothing is worth flushing.
    std::fflush (stderr);
    _exit (code);
}

void send (Kind kind, std::uint32_t id, const char* text, std::size_t size)
{
    const auto frame = protocol::encodeFrame (kind, id, text, size);
    const char* p = frame.data();
    auto left = frame.size();

    while (left > 0)
    {
        const auto written = ::write (outputFd, p, left);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            quitNow (0);   // Tesk has gone

        p += written;
        left -= (std::size_t) written;
    }
}

void send (Kind kind, std::uint32_t id, const std::string& text)
{
    send (kind, id, text.data(), text.size());
}

void sendResult (std::uint32_t id, Kind kind, const char* text)
{
    const auto size = text != nullptr ? std::strlen (text) : 0;

    if (size > protocol::maxPayloadBytes)
        send (Kind::error, id, "the script's result is too large");
    else
        send (kind, id, text != nullptr ? text : "", size);
}

/** WebKit puts the page's address, the line and maybe the column before an exception's
    message ("http://host/page.html:1:24: Error: boom"); the message alone is what Tesk wants. */
const char* withoutLocation (const char* message)
{
    for (const char* end = std::strstr (message, ": "); end != nullptr; end = std::strstr (end + 1, ": "))
    {
        // Walk back over ":<digits>" once or twice.
        const char* p = end;
        int numbers = 0;

        while (numbers < 2)
        {
            const char* digits = p;

            while (digits > message && digits[-1] >= '0' && digits[-1] <= '9')
                --digits;

            if (digits == p || digits == message || digits[-1] != ':')
                break;

            p = digits - 1;
            ++numbers;
        }

        if (numbers > 0)
            return end + 2;
    }

    return message;
}

void evaluationFinished (GObject* source, GAsyncResult* result, gpointer data)
{
    const auto id = (std::uint32_t) GPOINTER_TO_UINT (data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);

    if (value == nullptr)
    {
        sendResult (id, Kind::error, error != nullptr ? withoutLocation (error->message) : "the script failed");
        g_clear_error (&error);
        return;
    }

    if (auto* exception = jsc_context_get_exception (jsc_value_get_context (value)))
    {
        sendResult (id, Kind::error, jsc_exception_get_message (exception));
    }
    else if (jsc_value_is_undefined (value))
    {
        sendResult (id, Kind::undefinedValue, "");
    }
    else if (jsc_value_is_string (value))
    {
        gchar* text = jsc_value_to_string (value);
        sendResult (id, Kind::string, text);
        g_free (text);
    }
    else
    {
        // Values JSON has no text for (functions, symbols) come back as undefined, as
        // JSON.stringify treats them.
        gchar* json = jsc_value_to_json (value, 0);

        if (auto* exception = jsc_context_get_exception (jsc_value_get_context (value)))
            sendResult (id, Kind::error, jsc_exception_get_message (exception));
        else if (json == nullptr)
            sendResult (id, Kind::undefinedValue, "");
        else
            sendResult (id, Kind::json, json);

        g_free (json);
    }

    g_object_unref (value);
}

void runWaitingFrames();

void loadDone()
{
    if (! loading)
        return;

    loading = false;

    if (loadTimer != 0)
    {
        g_source_remove (loadTimer);
        loadTimer = 0;
    }

    runWaitingFrames();
}

gboolean loadTookTooLong (gpointer)
{
    loadTimer = 0;
    loadDone();
    return G_SOURCE_REMOVE;
}

void startLoading()
{
    loading = true;

    if (loadTimer != 0)
        g_source_remove (loadTimer);

    loadTimer = g_timeout_add_seconds (loadWaitSeconds, loadTookTooLong, nullptr);
}

void handle (const protocol::Frame& frame)
{
    switch (frame.kind)
    {
        case Kind::evaluate:
            webkit_web_view_evaluate_javascript (view, frame.payload.data(), (gssize) frame.payload.size(),
                                                 nullptr, nullptr, nullptr, evaluationFinished,
                                                 GUINT_TO_POINTER (frame.id));
            break;

        case Kind::load:
            startLoading();
            addressAsked = frame.payload;
            webkit_web_view_load_uri (view, frame.payload.c_str());
            break;

        case Kind::message:
            // A page of no origin ("about:blank"): the bridge gives it nothing.
            startLoading();
            addressAsked.clear();
            webkit_web_view_load_html (view, frame.payload.c_str(), nullptr);
            break;

        case Kind::zoom:
        {
            // Tesk writes a point whatever the user's locale, which GTK has set for this program.
            const auto factor = g_ascii_strtod (frame.payload.c_str(), nullptr);

            if (factor >= 0.25 && factor <= 8.0)
                webkit_web_view_set_zoom_level (view, factor);

            break;
        }

        default:
            break;   // not meant for this side; harmless
    }
}

void runWaitingFrames()
{
    while (! loading && ! waiting.empty())
    {
        const auto frame = std::move (waiting.front());
        waiting.pop_front();
        handle (frame);
    }
}

gboolean inputArrived (gint fd, GIOCondition, gpointer)
{
    static char chunk[1 << 16];

    for (;;)
    {
        const auto n = ::read (fd, chunk, sizeof (chunk));

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;

        if (n <= 0)
            quitNow (0);   // Tesk closed its end: it is done with us, or gone

        std::vector<protocol::Frame> frames;

        if (! reader.feed (chunk, (std::size_t) n, frames))
            quitNow (3);

        for (auto& f : frames)
            waiting.push_back (std::move (f));
    }

    runWaitingFrames();
    return G_SOURCE_CONTINUE;
}

void reportNotLoaded (const char* address, const std::string& why)
{
    send (Kind::notLoaded, 0, std::string (address != nullptr ? address : "") + "\n" + why);
}

void loadChanged (WebKitWebView* webView, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_COMMITTED)
    {
        // WebKit refuses some addresses without a failed load (a port of another protocol, such
        // as 9 or 6000): it shows an empty "about:blank" in their place.
        const std::string asked = std::exchange (addressAsked, {});
        const char* shown = webkit_web_view_get_uri (webView);

        if (! asked.empty() && asked.rfind ("about:", 0) != 0
            && shown != nullptr && std::strcmp (shown, "about:blank") == 0)
        {
            reportNotLoaded (asked.c_str(), "the web view refused the address");
            return;
        }

        // A server's error page loads like any other; for Tesk the page is not there.
        auto* resource = webkit_web_view_get_main_resource (webView);
        auto* response = resource != nullptr ? webkit_web_resource_get_response (resource) : nullptr;
        const auto status = response != nullptr ? webkit_uri_response_get_status_code (response) : 0u;

        if (status >= 400)
            reportNotLoaded (webkit_web_view_get_uri (webView), "the server answered " + std::to_string (status));
    }

    if (event == WEBKIT_LOAD_FINISHED)
        loadDone();
}

gboolean loadFailed (WebKitWebView*, WebKitLoadEvent, gchar* address, GError* error, gpointer)
{
    addressAsked.clear();

    // Another load taking over ends this one as cancelled: nothing failed.
    if (error != nullptr && g_error_matches (error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return FALSE;

    reportNotLoaded (address, error != nullptr ? error->message : "the page could not be loaded");
    return TRUE;   // Tesk shows its own message in place of WebKit's error page
}

//==============================================================================
/** Answers a "tesk://page/..." request from the page folder, never from anywhere else. */
void servePageFile (WebKitURISchemeRequest* request, gpointer)
{
    const auto fail = [request] (const std::string& why)
    {
        GError* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
        webkit_uri_scheme_request_finish_error (request, error);
        g_error_free (error);
    };

    if (pageFolder.empty())
    {
        fail ("Tesk's page folder is missing");
        return;
    }

    const auto relative = tesk::webview::shippedpage::relativeFileFor (webkit_uri_scheme_request_get_uri (request));

    if (! relative.has_value())
    {
        fail ("not an address of Tesk's page");
        return;
    }

    // A link inside the folder may not lead out of it.
    char resolved[PATH_MAX];
    const auto wanted = pageFolder + "/" + *relative;

    if (::realpath (wanted.c_str(), resolved) == nullptr)
    {
        fail ("no such file in Tesk's page folder: " + *relative);
        return;
    }

    if (std::strncmp (resolved, pageFolder.c_str(), pageFolder.size()) != 0 || resolved[pageFolder.size()] != '/')
    {
        fail ("not a file of Tesk's page folder: " + *relative);
        return;
    }

    // Non-blocking, so a FIFO put in the folder is refused rather than waited on.
    const int fd = ::open (resolved, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};

    if (fd < 0 || ::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size > largestPageFile)
    {
        if (fd >= 0)
            ::close (fd);

        fail ("not a readable file of Tesk's page folder: " + *relative);
        return;
    }

    auto* bytes = static_cast<char*> (g_malloc (info.st_size > 0 ? (gsize) info.st_size : 1));
    gsize got = 0;

    while (got < (gsize) info.st_size)
    {
        const auto n = ::read (fd, bytes + got, (gsize) info.st_size - got);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            break;

        got += (gsize) n;
    }

    ::close (fd);

    auto* stream = g_memory_input_stream_new_from_data (bytes, (gssize) got, g_free);
    webkit_uri_scheme_request_finish (request, stream, (gint64) got,
                                      tesk::webview::shippedpage::contentTypeFor (*relative));
    g_object_unref (stream);
}

void servePageFolder (const char* folder)
{
    char resolved[PATH_MAX];

    if (folder != nullptr && ::realpath (folder, resolved) != nullptr)
        pageFolder = resolved;

    auto* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme (context, tesk::webview::shippedpage::scheme, servePageFile, nullptr, nullptr);

    // Like an https page: a secure context, with its own origin.
    webkit_security_manager_register_uri_scheme_as_secure (webkit_web_context_get_security_manager (context),
                                                           tesk::webview::shippedpage::scheme);
}

void webProcessEnded (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)
{
    // The page is gone; ending here lets Tesk start afresh on its next load.
    std::fprintf (stderr, "TeskWebView: the web process ended\n");
    quitNow (4);
}

const char* argumentAfter (int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return argv[i + 1];

    return nullptr;
}

long parentFromArguments (int argc, char** argv)
{
    const auto* parent = argumentAfter (argc, argv, "--parent");
    return parent != nullptr ? std::strtol (parent, nullptr, 10) : 0;
}
}

int main (int argc, char** argv)
{
    // Die with Tesk, even when it is killed; if it already went before this line ran, the
    // parent is no longer the one named on the command line.
    prctl (PR_SET_PDEATHSIG, SIGKILL);
    const auto parent = parentFromArguments (argc, argv);

    if (parent <= 0 || (long) getppid() != parent)
        return 1;

    std::signal (SIGPIPE, SIG_IGN);

    // The pipes are ours alone: WebKit's own processes must not hold them open.
    for (auto fd : { inputFd, outputFd })
        if (fcntl (fd, F_SETFD, FD_CLOEXEC) != 0)
            return 1;

    fcntl (inputFd, F_SETFL, fcntl (inputFd, F_GETFL) | O_NONBLOCK);

    gdk_set_allowed_backends ("x11");   // embedded into an X11 window

    // Tesk sizes this window in the display's own pixels and says how far to zoom the page
    // (Kind::zoom); a scale of GDK's own would count the display's pixels a second time.
    ::setenv ("GDK_SCALE", "1", 1);
    ::unsetenv ("GDK_DPI_SCALE");

    if (! gtk_init_check (&argc, &argv))
    {
        send (Kind::fatal, 0, "no display for the web view");
        return 2;
    }

    servePageFolder (argumentAfter (argc, argv, "--page-folder"));

    auto* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    view = WEBKIT_WEB_VIEW (webkit_web_view_new_with_settings (settings));
    g_object_unref (settings);

    g_signal_connect (view, "load-changed", G_CALLBACK (loadChanged), nullptr);
    g_signal_connect (view, "load-failed", G_CALLBACK (loadFailed), nullptr);
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (webProcessEnded), nullptr);

    auto* plug = gtk_plug_new (0);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (view));
    gtk_widget_show_all (plug);

    send (Kind::ready, 0, std::to_string ((unsigned long) gtk_plug_get_id (GTK_PLUG (plug))));

    g_unix_fd_add (inputFd, (GIOCondition) (G_IO_IN | G_IO_HUP | G_IO_ERR), inputArrived, nullptr);
    gtk_main();
    return 0;
}
