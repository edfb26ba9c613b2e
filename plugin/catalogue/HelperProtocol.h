#pragma once

/** The messages `Tesk` and its helper program TeskScanner exchange over the framework's
    child-process pipe.

    The helper is started as `TeskScanner --teskscan:<pipe>`. Once it has joined the pipe it
    greets with <TESKSCANNER pid="..."/>, before Tesk writes anything into the pipe. Each request is a bundle's path as UTF-8 text; the answer is
    <TYPES path="..."> holding one PLUGIN element per type the bundle holds (none when it holds
    none), in the framework's own PluginDescription form.

    This header is shared by the plug-in and the helper program, so it holds plain C++ only.
*/
namespace tesk::scan::protocol
{
/** The framework's id for the pipe, and the argument it starts the helper with. */
inline constexpr const char* pipeId = "teskscan";
inline constexpr const char* pipeArgumentPrefix = "--teskscan:";

/** The greeting and its attribute: the helper's process id. */
inline constexpr const char* greetingTag = "TESKSCANNER";
inline constexpr const char* greetingPidAttribute = "pid";

/** The answer to a request and its attribute: the path the request named. */
inline constexpr const char* typesTag = "TYPES";
inline constexpr const char* typesPathAttribute = "path";
}
