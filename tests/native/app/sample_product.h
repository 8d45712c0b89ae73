// A product record named after its id, for the command tests.
#pragma once

#include <string>

#include "products/records.h"

namespace app_test {

inline products::ProductDetails product(std::string id) {
    products::ProductDetails record;
    record.summary.id = id;
    record.summary.name = "product " + id;
    return record;
}

}  // namespace app_test
