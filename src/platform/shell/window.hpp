#pragma once
// The program's windows, each a GTK window holding one web view, found by label. All of
// these run on the main thread only; elsewhere they fail (or find nothing).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace corvane::shell {

struct WindowSettings {
    std::string label;
    std::string title;
    int width = 800;  // inner size, logical pixels
    int height = 600;
    std::string address;  // page_address("index.html") for the program's own page
    bool centered = false;
    bool always_on_top = false;
    bool resizable = true;
    bool visible = true;
    bool focused = true;
};

class Window {
public:
    explicit Window(std::string label) : label_(std::move(label)) {}
    const std::string& label() const { return label_; }

    Status show() const;
    Status hide() const;
    Status focus() const;
    // Raises a close request, as the title bar's close button does; the window-event
    // handler decides what happens.
    Status close() const;
    // Removes the window without a close request.
    Status destroy() const;
    bool visible() const;
    // The address of the page shown now ("" when none).
    std::string address() const;

private:
    std::string label_;
};

struct WindowEvent {
    enum class Kind { close_requested, destroyed };
    Kind kind;
    bool prevent_close = false;  // set by the handler to veto a close request
};

using WindowEventHandler = std::function<void(const Window&, WindowEvent&)>;

Result<Window> create_window(const WindowSettings& settings);
std::optional<Window> find_window(std::string_view label);
void set_window_event_handler(WindowEventHandler handler);

}  // namespace corvane::shell
