// Filled in as the common helpers land.
namespace vnyshared_placeholder { int unused = 0; }
