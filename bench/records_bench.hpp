#pragma once
// radioset_bench records: the factory's records' figures (records_bench.cpp).
void RecordsBench();
