
namespace tw {

// Library of sessions/.

} // namespace tw
