#pragma once

#include <utility>

// Inside a catch block only: shows the exception being handled (see below).
void afficherExceptionCourante(const char* lieu) noexcept;

// Runs the body of a slot, an event handler or a callback that Qt calls, so
// that nothing thrown reaches the event loop: a coded exception is shown by
// the main window's error display and freed; any other exception shows a
// critical error (code 101) naming `lieu`.
//
//     void Widget::on_quelqueChose()
//     {
//         executerProtege("Widget::on_quelqueChose", [&] { ... });
//     }
template <typename Corps>
void executerProtege(const char* lieu, Corps&& corps) noexcept
{
    try {
        std::forward<Corps>(corps)();
    } catch (...) {
        afficherExceptionCourante(lieu);
    }
}
