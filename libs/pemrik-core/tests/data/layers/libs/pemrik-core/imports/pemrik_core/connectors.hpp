#pragma once

#include "pemrik_core/ingest/mbox.hpp"
