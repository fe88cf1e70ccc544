// The pages of this subsystem are added here as they are built.
namespace corvane::archive {}
