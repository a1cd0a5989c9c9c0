import { useEffect, type ReactNode } from "react";
import { Button } from "../../../components/ui/button";
import { ModulePlaceholder, type ModuleScreenProps } from "../../../components/ModulePlaceholder";
import { CatalogDiscoverScreen } from "./CatalogDiscoverScreen";
import { CatalogPreviewPage } from "./CatalogPreviewPage";
import { CatalogSourcesScreen } from "./CatalogSourcesScreen";
import { CatalogPreserveScreen } from "../review/CatalogPreserveScreen";
import { CatalogReviewRoute } from "../review/ReviewRoutes";
import { SaveFilesScreen } from "../save/SaveFilesScreen";
import { CloudArchiveScreen } from "../archive/CloudArchiveScreen";
import { PictureOrganiserScreen } from "../organiser/PictureOrganiserScreen";

function PageContainer({ children }: { children: ReactNode }) {
  return (
    <div className="mx-auto grid w-full max-w-5xl gap-3 p-6" style={{ ["--module-accent" as string]: "var(--primary)" }} data-slot="catalog-page">
      {children}
    </div>
  );
}

function Back({ label, to, navigate }: { label: string; to: string; navigate: (path: string) => void }) {
  return (
    <div>
      <Button variant="ghost" size="sm" onClick={() => navigate(to)}>
        {label}
      </Button>
    </div>
  );
}

function Redirect({ to, navigate }: { to: string; navigate: (path: string) => void }) {
  useEffect(() => navigate(to), [to, navigate]);
  return null;
}

/** The catalog module's twelve routes; screens of later work keep the placeholder until they land. */
export function CleanupModuleShell({ path, navigate }: ModuleScreenProps) {
  switch (path) {
    case "/cleanup/overview":
      return <Redirect to="/cleanup/library" navigate={navigate} />;
    case "/cleanup/sources":
      return (
        <PageContainer>
          <Back label="Back to Save files" to="/cleanup/library" navigate={navigate} />
          <CatalogSourcesScreen navigate={navigate} />
        </PageContainer>
      );
    case "/cleanup/discover":
      return (
        <PageContainer>
          <Back label="Back to Save files" to="/cleanup/library" navigate={navigate} />
          <CatalogDiscoverScreen navigate={navigate} />
        </PageContainer>
      );
    case "/cleanup/library":
      return (
        <PageContainer>
          <SaveFilesScreen onClose={() => navigate("/cleanup/sources")} onBrowse={() => navigate("/cleanup/organize")} />
        </PageContainer>
      );
    case "/cleanup/organize":
      return <CatalogPreviewPage view="organize" />;
    case "/cleanup/protect":
      return <CatalogPreviewPage view="protect" />;
    case "/cleanup/cleanup":
      return (
        <PageContainer>
          <Back label="Back to Backups" to="/cleanup/protect" navigate={navigate} />
          <CatalogReviewRoute stage="Clean Up" navigate={navigate} />
        </PageContainer>
      );
    case "/cleanup/review":
    case "/cleanup/organize/review":
      return (
        <PageContainer>
          <CatalogReviewRoute stage="Organize" navigate={navigate} />
        </PageContainer>
      );
    case "/cleanup/preserve":
      return (
        <PageContainer>
          <Back label="Back to Backups" to="/cleanup/protect" navigate={navigate} />
          <CatalogPreserveScreen navigate={navigate} />
        </PageContainer>
      );
    case "/cleanup/archive":
      return (
        <PageContainer>
          <Back label="Back to Backups" to="/cleanup/protect" navigate={navigate} />
          <CloudArchiveScreen navigate={navigate} />
        </PageContainer>
      );
    case "/cleanup/pictures":
      return (
        <PageContainer>
          <Back label="Back to Organize" to="/cleanup/organize" navigate={navigate} />
          <PictureOrganiserScreen />
        </PageContainer>
      );
    default:
      return <ModulePlaceholder title="Norvo Catalog" path={path} />;
  }
}
