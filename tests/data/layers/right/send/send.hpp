#pragma once
#include "notify/feed.hpp"
#include "platform/log.hpp"
