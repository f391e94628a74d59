#pragma once
#include "send/send.hpp"
