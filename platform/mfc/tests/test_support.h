// Helpers for the tests of this module: the layer throws exception pointers.
#pragma once

#include "platform/mfc/exceptions.h"

#include <gtest/gtest.h>

#include <functional>

// Runs fn, which must throw E*; returns the exception's cause (or 0 for a class without one),
// -1 when nothing or something else was thrown. The exception is deleted.
template <typename E>
int thrown_cause(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (E* e) {
        int cause = 0;
        if constexpr (requires { e->m_cause; }) {
            cause = e->m_cause;
        }
        e->Delete();
        return cause;
    } catch (CException* e) {
        e->Delete();
        return -2;
    }
    return -1;
}
