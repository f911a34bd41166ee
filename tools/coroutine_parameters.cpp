// A compiler plugin for clang: a coroutine of the UI module that takes a parameter by reference is
// an error. The caller's object may be gone by the time the coroutine resumes after a wait, so a
// coroutine takes what it needs by value (or a tie to its owner). The clang trees (the sanitizer
// tree, CI's) load it into every compile of the module, so the check costs no parse of its own.
//
// Reported where the parameter is written, in the module's own files only (a path holding
// "/app/"): a header of a library the module uses is not the module's to change.
#include <clang/AST/ASTConsumer.h>
#include <clang/AST/RecursiveASTVisitor.h>
#include <clang/AST/StmtCXX.h>
#include <clang/Basic/Diagnostic.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/FrontendPluginRegistry.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class Finder : public clang::RecursiveASTVisitor<Finder> {
 public:
  explicit Finder(clang::CompilerInstance& compiler)
      : sources_(compiler.getSourceManager()), diagnostics_(compiler.getDiagnostics()) {
    error_ = diagnostics_.getCustomDiagID(clang::DiagnosticsEngine::Error,
                                          "coroutine parameters should not be references");
  }

  bool shouldVisitTemplateInstantiations() const { return true; }
  bool shouldVisitLambdaBodies() const { return true; }

  // The declarations of files outside the module (the toolkit's, the standard library's) are
  // skipped whole: most of a file's declarations come from them.
  bool TraverseDecl(clang::Decl* decl) {
    if (decl != nullptr && !inModule(decl->getLocation())) return true;
    return RecursiveASTVisitor::TraverseDecl(decl);
  }

  bool VisitFunctionDecl(clang::FunctionDecl* function) {
    check(function);
    return true;
  }

  // A lambda's call operator is no declaration the traversal visits on its own.
  bool VisitLambdaExpr(clang::LambdaExpr* lambda) {
    check(lambda->getCallOperator());
    return true;
  }

 private:
  void check(const clang::FunctionDecl* function) {
    if (function == nullptr || function->getNumParams() == 0 ||
        !function->doesThisDeclarationHaveABody() ||
        !llvm::isa_and_nonnull<clang::CoroutineBodyStmt>(function->getBody()))
      return;
    for (const clang::ParmVarDecl* parameter : function->parameters()) {
      if (!parameter->getType().getCanonicalType()->isReferenceType()) continue;
      const clang::SourceLocation at = sources_.getSpellingLoc(parameter->getBeginLoc());
      if (inModule(at) && reported_.insert(at.getRawEncoding()).second)
        diagnostics_.Report(at, error_);
    }
  }

  bool inModule(clang::SourceLocation location) const {
    if (location.isInvalid()) return true;
    const clang::SourceLocation spelled = sources_.getSpellingLoc(location);
    const clang::FileID file = sources_.getFileID(spelled);
    if (file == sources_.getMainFileID()) return true;
    const clang::FileEntry* entry = sources_.getFileEntryForID(file);
    return entry != nullptr &&
           (entry->getName().contains("/app/") || entry->getName().startswith("app/"));
  }

  clang::SourceManager& sources_;
  clang::DiagnosticsEngine& diagnostics_;
  unsigned error_ = 0;
  llvm::DenseSet<unsigned> reported_;
};

// Only what this file itself parses is traversed: a declaration that comes from a precompiled
// header is the toolkit's, and walking the translation unit whole would read every one of them
// back from it.
class Consumer : public clang::ASTConsumer {
 public:
  explicit Consumer(clang::CompilerInstance& compiler) : finder_(compiler) {}
  bool HandleTopLevelDecl(clang::DeclGroupRef group) override {
    for (clang::Decl* decl : group) parsed_.push_back(decl);
    return true;
  }
  // At the end, when the templates' instantiations are there too.
  void HandleTranslationUnit(clang::ASTContext&) override {
    for (clang::Decl* decl : parsed_) finder_.TraverseDecl(decl);
  }

 private:
  Finder finder_;
  std::vector<clang::Decl*> parsed_;
};

class Action : public clang::PluginASTAction {
 protected:
  std::unique_ptr<clang::ASTConsumer> CreateASTConsumer(clang::CompilerInstance& compiler,
                                                        llvm::StringRef) override {
    return std::make_unique<Consumer>(compiler);
  }
  bool ParseArgs(const clang::CompilerInstance&, const std::vector<std::string>&) override {
    return true;
  }
  ActionType getActionType() override { return AddAfterMainAction; }
};

}  // namespace

static clang::FrontendPluginRegistry::Add<Action> registration(
    "coroutine-parameters", "a coroutine's parameters are not references");
