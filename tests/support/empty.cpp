// Keeps the test-support library non-empty before any helper exists.
namespace tavlor_test { int support_anchor = 0; }
